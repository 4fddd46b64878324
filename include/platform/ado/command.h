#pragma once

#include "platform/ado/connection.h"

namespace platform::ado {

enum DataType : int32_t {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adBoolean = 11,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adVarWChar = 202,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

enum ParameterDirection : int32_t { adParamInput = 1, adParamOutput = 2, adParamInputOutput = 3 };
enum CommandType : int32_t { adCmdUnspecified = -1, adCmdText = 1, adCmdStoredProc = 4 };

class Parameter {
public:
    Parameter(std::wstring name, DataType type, ParameterDirection direction, int64_t size)
        : m_name(std::move(name)), m_type(type), m_direction(direction), m_size(size) {}

    const std::wstring& Name() const { return m_name; }
    DataType Type() const { return m_type; }
    ParameterDirection Direction() const { return m_direction; }
    int64_t Size() const { return m_size; }
    void SetSize(int64_t size) { m_size = size; }
    const Variant& Value() const { return m_value; }
    void SetValue(Variant value) { m_value = std::move(value); }

private:
    std::wstring m_name;
    DataType m_type;
    ParameterDirection m_direction;
    int64_t m_size;
    Variant m_value = Variant::Null();
};

/// A text or a procedure with parameters, each declared with its type and Size; a value longer than its Size is
/// refused rather than cut by the server. Non-Latin text survives, as the parameters are sent as T-SQL literals:
/// "DECLARE @P1 type = literal, ...;" and the text with each '?' outside literals, quoted names and comments replaced.
/// A procedure runs as "EXEC name @P1, @P2 OUTPUT", with one last result that holds the outputs.
class Command {
public:
    explicit Command(std::shared_ptr<Connection> connection) : m_connection(std::move(connection)) {}

    Connection& ActiveConnection() const;
    void SetText(std::wstring text) { m_text = std::move(text); }
    const std::wstring& Text() const { return m_text; }
    void SetType(CommandType type) { m_type = type; }
    CommandType Type() const { return m_type; }
    void SetPrepared(bool prepared) { m_prepared = prepared; }
    bool Prepared() const { return m_prepared; }
    /// Seconds that Execute waits for the server; 0 waits for ever.
    void SetTimeout(int32_t seconds) { m_timeout = seconds; }
    int32_t Timeout() const { return m_timeout; }

    std::shared_ptr<Parameter> CreateParameter(std::wstring name, DataType type, ParameterDirection direction,
                                               int64_t size) const;
    void Append(std::shared_ptr<Parameter> parameter) { m_parameters.push_back(std::move(parameter)); }
    int32_t ParameterCount() const { return static_cast<int32_t>(m_parameters.size()); }

    /// By index from 0, or by name ignoring case. Raises ComError kNoSuchItem.
    std::shared_ptr<Parameter> Item(int32_t index) const;
    std::shared_ptr<Parameter> Item(const std::wstring& name) const;

    /// Runs it and fills the output parameters. The results hold what the text returned, without the outputs.
    std::vector<ResultSet> Execute();

    /// What Execute sends.
    std::wstring BatchText() const;

private:
    std::shared_ptr<Connection> m_connection;
    std::wstring m_text;
    CommandType m_type = adCmdUnspecified;
    bool m_prepared = false;
    int32_t m_timeout = 0;
    std::vector<std::shared_ptr<Parameter>> m_parameters;
};

/// `text` with each '?' outside string literals, quoted names and comments replaced by `marker(n)`, n from 0.
std::wstring ReplaceMarkers(const std::wstring& text, const std::wstring& (*marker)(size_t, void*), void* context);

/// The length of a text as the server counts it, in UTF-16 code units.
int64_t Utf16Length(const std::wstring& text);

/// A T-SQL literal of the value for a parameter declared as `type`. A number for a character type is its text in
/// quotes, every digit kept; any other value is a literal of its own type, which the server converts to `type`.
std::wstring Literal(const Variant& value, DataType type);

}  // namespace platform::ado

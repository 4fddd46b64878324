#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/com_error.h"
#include "platform/ado/variant.h"
#include "platform/secret.h"

namespace platform::ado {

/// The parts of a connection string that the layer uses. Keys ignore case and have their usual synonyms.
struct ConnectionSettings {
    std::wstring provider;
    std::wstring dataSource;
    std::wstring failoverPartner;
    std::wstring database;
    std::wstring user;  ///< Empty: integrated login, which needs a Kerberos ticket.
    SecretText<wchar_t> password;
    std::wstring applicationName;
    bool encrypt = false;
};

/// Reads "key=value;..." with values in double quotes, single quotes or braces. Raises ComError kNoProvider for a
/// provider other than SQLOLEDB and MSOLEDBSQL, and kInvalidArgument for a malformed string.
ConnectionSettings ParseConnectionString(std::wstring_view text);

/// Where a Data Source leads.
struct ServerAddress {
    std::string host;
    int port = 0;          ///< 0: the instance, or else the default port.
    std::string instance;  ///< Found through the server's browser service.
};

/// "." and "(local)" are this computer, "host,port" a port and "host\instance" an instance. Raises ComError
/// kInvalidArgument for a name with control characters or any of "[];#", which would change the client's settings.
ServerAddress ParseDataSource(const std::wstring& dataSource);

/// Points FREETDSCONF in the process environment at a file in memory that every connect rewrites under a lock, so
/// that no connect changes the environment. It sets the variable of the whole process: call it while the process
/// has one thread, before the first connect, as the SQL Server backend's init does. The first connect calls it when
/// nobody did; later calls do nothing. Raises ComError kFail when the file cannot be made.
void PrepareClientConfiguration();

/// One result of a batch, held in memory.
struct ResultSet {
    bool open = false;  ///< Rows and fields; a closed one only reports a count.
    std::vector<std::wstring> fieldNames;
    std::vector<std::vector<Variant>> rows;
    int64_t recordsAffected = -1;
};

class Connection;

/// The first result of a text, its rows read from the server as the caller asks for them, so that memory holds
/// only what was asked for. While its rows are being read it holds its connection: another call on the connection
/// first reads the rest of them into memory here.
class ResultStream {
public:
    ResultStream(const ResultStream&) = delete;
    ResultStream& operator=(const ResultStream&) = delete;
    ~ResultStream();

    /// The first result without its rows: open for a row result, else closed with its count.
    const ResultSet& Head() const { return m_head; }

    /// Replaces `rows` with up to `count` further rows; false once there are none. Raises the error of the text,
    /// whichever of its statements failed, after the last row.
    bool Fetch(std::vector<std::vector<Variant>>& rows, size_t count);

    /// Ends the reading early. The server is told to stop, so the statements of the text after this result may
    /// not run.
    void Close();

    /// Rows held in memory and not yet fetched, which only another call on the connection makes.
    size_t Held() const { return m_held.size(); }

private:
    friend class Connection;
    explicit ResultStream(std::shared_ptr<Connection> connection) : m_connection(std::move(connection)) {}

    /// Reads the rows that are still on the wire into memory and the rest of the text's results, keeping its error.
    void Detach();

    /// After the rows: the remaining results of the text, and its outcome. Raises its error.
    void Finish();

    std::shared_ptr<Connection> m_connection;  ///< Null once the text has been read to its end.
    ResultSet m_head;
    std::vector<std::vector<Variant>> m_held;
    size_t m_heldAt = 0;
    std::exception_ptr m_error;
    bool m_inTransaction = false;
};

/// One session with the server, for one thread at a time. Every call raises ComError on failure, after reading the
/// whole answer of the server.
class Connection {
public:
    Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// Seconds; 0 waits for ever.
    void SetConnectionTimeout(int32_t seconds) { m_connectionTimeout = seconds; }
    void SetCommandTimeout(int32_t seconds) { m_commandTimeout = seconds; }
    int32_t CommandTimeout() const { return m_commandTimeout; }

    /// Whether a failed login settles the matter, so that neither the next address of the server's name nor the
    /// failover partner is tried: the caller's rule, which also decides whether its own tries go on.
    using IsFinalFailure = std::function<bool(const ComError&)>;

    /// Logs in, giving each address of the server's name its turn, and trying the failover partner when the first
    /// server cannot be reached; a failure that `isFinal` takes ends the turns at once.
    void Open(std::wstring_view connectionString, const IsFinalFailure& isFinal);
    bool IsOpen() const;

    /// 4096 is read committed.
    void SetIsolationLevel(int32_t level);

    /// Runs a caller's text and drops what it returns. Every caller's text, in these calls and in a stream, is followed
    /// by the question for @@TRANCOUNT: a procedure called by name, dynamic SQL, a trigger or implicit transactions
    /// switched on in any way can begin a transaction in a text that names none, and the client library does not
    /// pass on the server's own word of it.
    void Execute(const std::wstring& text);

    /// Runs a caller's text and keeps every result. A row result is an open set also without rows, a count a closed
    /// one; a batch with neither gives one closed set. The error of any statement is raised after all are read.
    std::vector<ResultSet> Run(const std::wstring& text);

    /// As Run with its own time-out in seconds (0 waits for ever) in place of the command time-out.
    std::vector<ResultSet> Run(const std::wstring& text, int32_t timeout);

    /// Runs a text and stands on its first result, whose rows stay on the server until they are fetched. The
    /// results after it are read and dropped when the rows have been, and an error of any statement is raised
    /// by the fetch that passes the last row.
    static std::shared_ptr<ResultStream> Stream(const std::shared_ptr<Connection>& connection,
                                                const std::wstring& text);

    /// Runs one of the layer's own fixed texts, which neither begins nor ends a transaction (a SET option, @@SPID,
    /// SERVERPROPERTY ...): no question follows, and the count stays as it was, or unknown when the text failed.
    void ExecuteOwn(const std::wstring& text);
    std::vector<ResultSet> RunOwn(const std::wstring& text);

    /// Fixed texts too, which keep the count without asking.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();

    /// The messages of the last call, warnings included.
    const std::vector<ErrorRecord>& Errors() const { return m_errors; }

    /// True when the last failed call had completed a statement, or ran inside a transaction, before its error.
    bool LastRunHadEffects() const { return m_lastRunHadEffects; }

    /// @@TRANCOUNT after the last call; -1 when it could not be learned: IsOpen() then tells whether the session
    /// was lost, or answered the question with no result, as a setting that suppresses results (PARSEONLY, NOEXEC,
    /// FMTONLY, SHOWPLAN_...) makes it do.
    int32_t TransactionCount() const { return m_transactionCount; }

    /// The failure of that question itself (a time-out, an error of the server) when the count is unknown because
    /// of it; null when it was answered, or went unanswered without an error. It stays through the layer's own texts
    /// after it, which ask nothing: a rollback that fails after the question did leaves both errors to be told.
    const ComError* TransactionCountError() const { return m_countError ? &*m_countError : nullptr; }

    class Session;

private:
    friend class ResultStream;

    /// Whose text a call runs: a caller's is followed by the question for @@TRANCOUNT.
    enum class Text { kCallers, kOwn };

    std::vector<ResultSet> RunChecked(const std::wstring& text, bool keepResults, int32_t timeout, Text whose);

    /// Starts a call: a stream still reading first reads the rest of its rows into memory.
    void BeginCall();

    /// After the last result of a text: learns the transaction count after a caller's text, and raises the text's
    /// error.
    void Conclude(bool failed, int completed, bool inTransaction, Text whose);

    void LearnTransactionCount();

    /// The error that a failed text raises, made of its messages: the first that is no warning describes it.
    static ComError FailureOf(std::vector<ErrorRecord> records, bool dead);

    int32_t m_connectionTimeout = 15;
    int32_t m_commandTimeout = 30;
    std::unique_ptr<Session> m_session;
    std::vector<ErrorRecord> m_errors;
    bool m_lastRunHadEffects = false;
    int32_t m_transactionCount = 0;  ///< -1: unknown, which counts as open.
    std::optional<ComError> m_countError;
    ResultStream* m_stream = nullptr;  ///< The stream whose rows are on the wire.
};

}  // namespace platform::ado

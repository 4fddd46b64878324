#pragma once

#include "platform/ado/connection.h"

namespace platform::ado {

class Command;
struct RecordsetState;

/// A live view of one column of a recordset's current record.
class Field {
public:
    Field(std::shared_ptr<RecordsetState> state, int32_t index) : m_state(std::move(state)), m_index(index) {}

    std::wstring Name() const;

    /// Raises ComError kNoCurrentRow before the first or after the last record.
    Variant Value() const;

private:
    std::shared_ptr<RecordsetState> m_state;
    int32_t m_index;
};

class Fields {
public:
    explicit Fields(std::shared_ptr<RecordsetState> state) : m_state(std::move(state)) {}

    int32_t Count() const;

    /// By index from 0, or by name ignoring case. Raises ComError kNoSuchItem.
    Field Item(int32_t index) const;
    Field Item(const std::wstring& name) const;

private:
    std::shared_ptr<RecordsetState> m_state;
};

enum CursorLocation : int32_t { adUseServer = 2, adUseClient = 3 };
enum MoveStart : int32_t { adBookmarkCurrent = 0, adBookmarkFirst = 1, adBookmarkLast = 2 };

/// One result set of a batch. A client-side one holds every row of every result of the text in memory. A
/// server-side forward-only one holds only the first result, read from the server CacheSize records at a time as
/// the caller moves; it has RecordCount -1 and no backward moves.
class Recordset {
public:
    Recordset();

    void SetCursorLocation(CursorLocation location) { m_location = location; }
    void SetCacheSize(int32_t records) { m_cacheSize = records; }

    /// Runs the text and stands on the first result. A forward-only server-side result stays bound to the
    /// connection until its last record has been passed or it is closed.
    void Open(const std::shared_ptr<Connection>& connection, const std::wstring& text, bool forwardOnly = false);
    void Open(Command& command);

    /// 0 closed, 1 open.
    int32_t State() const;
    int64_t RecordCount() const;
    bool IsEOF() const;
    bool IsBOF() const;

    /// From 1, or -1 unknown, -2 before the first record, -3 after the last.
    int64_t AbsolutePosition() const;

    /// `count` records from `start`.
    void Move(int64_t count, MoveStart start = adBookmarkCurrent);
    void MoveNext();
    void MovePrevious();
    void MoveFirst();
    void MoveLast();
    void Close();

    /// The batch's next result, or null after the last.
    std::shared_ptr<Recordset> NextRecordset();

    Fields GetFields() const;

    /// The records affected, of a closed result.
    int64_t RecordsAffected() const;

    /// The records held in memory: the current page of a server-side result, and what another call on its
    /// connection made it read ahead.
    size_t RecordsHeld() const;

    /// Stands on the first of results that a command returned.
    void Adopt(std::shared_ptr<std::vector<ResultSet>> results) { Adopt(std::move(results), 0, false); }

private:
    void Adopt(std::shared_ptr<std::vector<ResultSet>> results, size_t index, bool forwardOnly);
    void CheckOpen() const;
    void CheckBackward() const;
    void MoveForward(int64_t count, MoveStart start);

    CursorLocation m_location = adUseServer;
    int32_t m_cacheSize = 1;
    std::shared_ptr<std::vector<ResultSet>> m_results;
    size_t m_index = 0;
    std::shared_ptr<RecordsetState> m_state;
};

}  // namespace platform::ado

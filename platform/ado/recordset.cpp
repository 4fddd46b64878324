/*
 * Moves through the rows of a query's result and reads their fields. A result is either held
 * whole, in a vector that the recordsets of one run share, or fetched page by page from a
 * ResultStream. Both kinds sit behind RecordsetState, whose `result` pointer lets the same reading
 * code serve either. Open or Adopt must have set that state before a record can be read, and the
 * Field and Fields objects handed out share it, so they see each later move and the closing.
 */
#include "platform/ado/recordset.h"

#include <algorithm>
#include <cwctype>

#include "platform/ado/command.h"

namespace platform::ado {

/// The position in one result, shared with the field views so that they follow the current record.
struct RecordsetState {
    // Points into `owner`'s vector, or at `page` in this same object when there is a stream; a
    // copied state would still point at the old page.
    const ResultSet* result = nullptr;
    // Keeps the rows alive for field views that outlast their recordset; null for a stream.
    std::shared_ptr<std::vector<ResultSet>> owner;
    int64_t position = 0;  ///< From 0 in the rows held; -1 before the first record, their count after the last.
    bool forwardOnly = false;
    bool open = false;

    // A server-side result: `page` holds the rows fetched last, `pageStart` counts the records before them.
    std::shared_ptr<ResultStream> stream;
    ResultSet page;
    int64_t pageStart = 0;
    size_t pageSize = 1;

    /// Past the rows held, fetches the next page; past the last page, stays after its last row.
    void Refill() {
        if (!stream || position < static_cast<int64_t>(page.rows.size()))
            return;
        std::vector<std::vector<Variant>> rows;
        if (!stream->Fetch(rows, pageSize))
            return;
        // The old page is counted before it is replaced, which keeps pageStart + position the
        // same: with 3 rows held, 0 + 3 becomes 3 + 0. When nothing more comes, page and position
        // stay, and that position reads as EOF.
        pageStart += static_cast<int64_t>(page.rows.size());
        page.rows = std::move(rows);
        position = 0;
    }
};

namespace {

[[noreturn]] void Closed() {
    throw ComError(kObjectClosed, L"Operation is not allowed when the object is closed.");
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

int64_t Rows(const RecordsetState& state) {
    return static_cast<int64_t>(state.result->rows.size());
}

}  // namespace

std::wstring Field::Name() const {
    // Needs no open result or current record, so names can be read after Close.
    return m_state->result->fieldNames.at(static_cast<size_t>(m_index));
}

Variant Field::Value() const {
    // Checked before the position, as closing a stream empties its rows and would otherwise be
    // reported as a missing record.
    if (!m_state->open)
        Closed();
    if (m_state->position < 0 || m_state->position >= Rows(*m_state))
        throw ComError(kNoCurrentRow,
                       L"Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                       L"requires a current record.");
    return m_state->result->rows[static_cast<size_t>(m_state->position)][static_cast<size_t>(m_index)];
}

int32_t Fields::Count() const {
    return static_cast<int32_t>(m_state->result->fieldNames.size());
}

Field Fields::Item(int32_t index) const {
    if (index < 0 || index >= Count())
        throw ComError(kNoSuchItem,
                       L"Item cannot be found in the collection corresponding to the requested name or "
                       L"ordinal.");
    return {m_state, index};
}

Field Fields::Item(const std::wstring& name) const {
    const auto& names = m_state->result->fieldNames;
    // When several columns share a name, the first one is found.
    for (size_t i = 0; i < names.size(); ++i) {
        if (EqualNoCase(names[i], name))
            return {m_state, static_cast<int32_t>(i)};
    }
    throw ComError(kNoSuchItem,
                   L"Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

Recordset::Recordset() = default;

void Recordset::Open(const std::shared_ptr<Connection>& connection, const std::wstring& text, bool forwardOnly) {
    // Rows are paged only for a forward-only recordset with a server-side cursor; any other
    // combination runs the text and holds all its results.
    if (!forwardOnly || m_location != adUseServer) {
        Adopt(std::make_shared<std::vector<ResultSet>>(connection->Run(text)), 0, forwardOnly);
        return;
    }
    // Built aside and put in place at the end, so an exception from the stream leaves this
    // recordset's members as they were.
    auto state = std::make_shared<RecordsetState>();
    state->stream = Connection::Stream(connection, text);
    state->page.open = state->stream->Head().open;
    state->page.fieldNames = state->stream->Head().fieldNames;
    state->page.recordsAffected = state->stream->Head().recordsAffected;
    state->result = &state->page;
    state->forwardOnly = true;
    state->open = state->page.open;
    // A cache size of zero or less still fetches one row at a time.
    state->pageSize = static_cast<size_t>(std::max(1, m_cacheSize));
    if (state->open)
        state->stream->Fetch(state->page.rows, state->pageSize);
    // Without a vector of results, NextRecordset returns null for a stream.
    m_results.reset();
    m_index = 0;
    m_state = std::move(state);
}

void Recordset::Open(Command& command) {
    Adopt(std::make_shared<std::vector<ResultSet>>(command.Execute()), 0, false);
}

void Recordset::Adopt(std::shared_ptr<std::vector<ResultSet>> results, size_t index, bool forwardOnly) {
    m_results = std::move(results);
    m_index = index;
    // A new state, not a reset of the old one, so fields taken from an earlier result keep reading
    // that result. Requires `index` to lie within the vector.
    m_state = std::make_shared<RecordsetState>();
    m_state->result = &(*m_results)[index];
    m_state->owner = m_results;
    m_state->forwardOnly = forwardOnly;
    m_state->open = m_state->result->open;
}

int32_t Recordset::State() const {
    return m_state && m_state->open ? 1 : 0;
}

void Recordset::CheckOpen() const {
    if (State() == 0)
        Closed();
}

void Recordset::CheckBackward() const {
    if (m_state->forwardOnly)
        throw ComError(kNotSupported, L"The rowset does not support fetching backward.");
}

int64_t Recordset::RecordCount() const {
    CheckOpen();
    // Forward-only results report -1 even when all their rows are held.
    return m_state->forwardOnly ? -1 : Rows(*m_state);
}

bool Recordset::IsEOF() const {
    CheckOpen();
    // Holds for streams too, since MoveNext refills the page at once: a position past the page
    // means that no further page came.
    return m_state->position >= Rows(*m_state);
}

bool Recordset::IsBOF() const {
    CheckOpen();
    return m_state->position < 0 || Rows(*m_state) == 0;
}

int64_t Recordset::AbsolutePosition() const {
    CheckOpen();
    if (Rows(*m_state) == 0)
        return -1;
    if (m_state->position < 0)
        return -2;
    if (m_state->position >= Rows(*m_state))
        return -3;
    // Counted from 1 over the whole result: with 200 records before the page, position 4 is record
    // 205.
    return m_state->pageStart + m_state->position + 1;
}

void Recordset::Move(int64_t count, MoveStart start) {
    CheckOpen();
    if (m_state->stream) {
        MoveForward(count, start);
        return;
    }
    const int64_t rows = Rows(*m_state);
    int64_t base = m_state->position;
    if (start == adBookmarkFirst)
        base = 0;
    else if (start == adBookmarkLast)
        base = rows - 1;
    // One step beyond either end is allowed: with 5 rows, 1 from the last gives 5, which is EOF,
    // and -1 from the first gives -1, which is BOF. An empty result refuses any move, even by 0.
    const int64_t target = base + count;
    if (target < m_state->position)
        CheckBackward();
    if (rows == 0 || target < -1 || target > rows)
        throw ComError(kNoCurrentRow, L"Either BOF or EOF is True, or the current record has been deleted.");
    m_state->position = target;
}

void Recordset::MoveForward(int64_t count, MoveStart start) {
    // Counts from 0 over all pages, as positions within a page start again with each fetch.
    int64_t current = m_state->pageStart + m_state->position;
    if (start == adBookmarkLast) {
        // Only "after the last record" can be reached from the last on a forward-only result.
        if (count != 1)
            CheckBackward();
        while (!IsEOF())
            MoveNext();
        return;
    }
    const int64_t target = start == adBookmarkFirst ? count : current + count;
    if (target < current)
        CheckBackward();
    // The number of rows is not known ahead, so a target past the end stops at EOF without an
    // error, unlike a move in held rows.
    for (; current < target && !IsEOF(); ++current)
        MoveNext();
}

void Recordset::MoveNext() {
    CheckOpen();
    // Stepping from the last record to EOF is fine; only a step from EOF itself fails.
    if (m_state->position >= Rows(*m_state))
        throw ComError(kNoCurrentRow, L"Either BOF or EOF is True, or the current record has been deleted.");
    ++m_state->position;
    m_state->Refill();
}

void Recordset::MovePrevious() {
    CheckOpen();
    CheckBackward();
    if (m_state->position < 0)
        throw ComError(kNoCurrentRow, L"Either BOF or EOF is True, or the current record has been deleted.");
    --m_state->position;
}

void Recordset::MoveFirst() {
    CheckOpen();
    // A forward-only result may still be asked for its first record while it stands there.
    if (m_state->pageStart + m_state->position > 0)
        CheckBackward();
    m_state->position = 0;
}

void Recordset::MoveLast() {
    CheckOpen();
    CheckBackward();
    m_state->position = std::max<int64_t>(0, Rows(*m_state) - 1);
}

void Recordset::Close() {
    CheckOpen();
    // The flag is shared, so field values can no longer be read either. Rows in a shared vector
    // stay, and NextRecordset still works after closing.
    m_state->open = false;
    if (m_state->stream) {
        m_state->page.rows.clear();
        m_state->stream->Close();
    }
}

std::shared_ptr<Recordset> Recordset::NextRecordset() {
    if (!m_results || m_index + 1 >= m_results->size())
        return nullptr;
    auto next = std::make_shared<Recordset>();
    // Shares the results already fetched and runs nothing again; each recordset keeps its own
    // position.
    next->Adopt(m_results, m_index + 1, m_state->forwardOnly);
    return next;
}

Fields Recordset::GetFields() const {
    CheckOpen();
    return Fields(m_state);
}

int64_t Recordset::RecordsAffected() const {
    // Does not ask for an open result, so a statement that returned no rows can still tell its
    // count.
    return m_state ? m_state->result->recordsAffected : -1;
}

size_t Recordset::RecordsHeld() const {
    if (!m_state)
        return 0;
    if (!m_state->stream)
        return m_state->result->rows.size();
    return m_state->page.rows.size() + m_state->stream->Held();
}

}  // namespace platform::ado

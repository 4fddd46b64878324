#include "apps/dbexec/result_files.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "apps/dbexec/messages.h"
#include "apps/dbexec/xml_writer.h"
#include "common/utility_log.h"
#include "server/db/postgres/name_list.h"
#include "server/dbutils/db_fixids.h"
#include "std/base/query.h"
#include "std/err/catch.h"
#include "std/io/file.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/strings/numbers.h"

namespace DBEXEC2 {
namespace {

using ZQDB::DbRecordset;
using ZQSTD::CAutoPtr;
using ZQSTD::Format;
using ZQUT::LogMessage;

constexpr int32_t kWriteBufferSize = 1 << 20;

std::wstring NextFileName(const ConnData& data) {
    return ResultFileName(data.m_wstrOutputFile, data.m_nOutputCounter);
}

/// One document, with its byte-order mark.
void WriteDocument(ZQSTD::TargetFile& file, DbRecordset* records) {
    ZQSTD::StackRcClassImpl<ZQSTDSTM::SeqWriteSimplestFileStreamImpl> stream(file.Get());
    ZQSTD::CWriteBuffer buffer(&stream, kWriteBufferSize);
    buffer.Write("\xEF\xBB\xBF");
    WriteRecordset(records, buffer);
    buffer.Flush();
}

/// The folder may be one that others write, and the numbered names are known in advance: only the name that the
/// user gave may be a pipe, a device or a descriptor of theirs to write through, and that one then takes every
/// result of the run: a numbered name beside /dev/stdout would be a file in /dev, and a pipe opened again for each
/// result would need a reader each time. The numbered names are opened in the folder held for the given one. A file
/// that fails while it is written is discarded with its TargetFile: only the whole files of the results before it
/// stay. A result whose name leads to one of the run's own files (ConnData::m_keptApart) when it comes fails the run
/// before its file is opened, so that the script, the log or the trace keeps what it holds and no document lands
/// among the lines: the first result too, as a link may have been made at its name since the check of the
/// arguments. So does a numbered one that leads to the first result's file, which a link at the given name may have
/// led to: no result is written over another.
void WriteResult(ConnData& data, DbRecordset* records) {
    if (data.m_outputStream) {
        WriteDocument(*data.m_outputStream, records);
        return;
    }
    const std::wstring path = NextFileName(data);
    const bool first = data.m_nOutputCounter == 0;
    const auto file = first ? std::make_shared<ZQSTD::TargetFile>(path, data.m_keptApart, data.m_resultDescriptor)
                            : std::make_shared<ZQSTD::TargetFile>(path, data.m_outputFolder, data.m_keptApart);
    if (const std::optional<size_t> kept = file->KeptApart())
        ZQSTD_THROW_TEXT(ZQSTD::ErrBadParameter, L"The result file '%ls' is %ls: a result is never written into it",
                         path, data.m_keptApartNames[*kept]);
    if (first) {
        data.m_outputFolder = file->TakeNameFolder();
        if (const std::optional<platform::FileId> identity = file->Identity()) {
            data.m_keptApart.push_back(*identity);
            data.m_keptApartNames.push_back(Format(L"the file that the first result, '%ls', went into", path));
        }
    }
    WriteDocument(*file, records);
    if (file->IsStream())
        data.m_outputStream = std::move(file);
    else
        file->Finish();
}

void ReportFailure(ZQERR::Error* error) {
    LogMessage(FailureLine(error), true);
}

class ResultWriter {
public:
    ResultWriter(ConnData& data, ZQDB::DbConnection* connection)
        : m_data(data), m_connection(connection), m_literals(ZQSTD::QueryAs<ZQDB::DbLiterals>(connection)) {
        ZQSTD_ASSERT_TEXT(m_literals, "pDbLiterals");
    }

    void WriteChain(CAutoPtr<DbRecordset> records) {
        for (; records; records = records->GetNextRecordset()) {
            const int64_t count = records->GetRecordCount();
            WriteResult(m_data, records);
            ++m_data.m_nOutputCounter;
            if (count == 1 && m_literals->GetDbType() == ZQDB::DialectPostgres) {
                for (const std::wstring& list : TableLists(records))
                    FollowList(list);
            }
        }
    }

private:
    static std::vector<std::wstring> TableLists(DbRecordset* record) {
        std::vector<std::wstring> lists;
        record->MoveFirst();
        const CAutoPtr<ZQDB::DbFields> fields = record->Fields();
        for (int32_t i = 0; i < fields->Count(); ++i) {
            try {
                if (fields->Name(i) != kFollowUpField)
                    continue;
                if (const auto value = fields->Item(i); value && value->CanConvertToString())
                    lists.push_back(value->GetWstring());
            } catch (...) {
                ReportFailure(ZQERR_TRACE_CAUGHT(kModule));
            }
        }
        return lists;
    }

    void FollowList(const std::wstring& list) {
        LogMessage(Format(L"Writing %ls...\n", kFollowUpField));
        for (const std::wstring& table : ZQDBPOSTGRES::ParseArrayNames(list)) {
            LogMessage(Format(L"Reading %ls...\n", table));
            CAutoPtr<DbRecordset> records = TryRead(table);
            if (!records)
                continue;
            m_beingFollowed.push_back(table);
            WriteChain(std::move(records));
            m_beingFollowed.pop_back();
            LogMessage(Format(L"... OK reading %ls\n", table));
        }
        LogMessage(Format(L"...OK writing %ls\n", kFollowUpField));
    }

    CAutoPtr<DbRecordset> TryRead(const std::wstring& table) try {
        // The name comes from data, and goes into SQL.
        if (!ZQDBUT::IsName(table))
            ZQSTD_THROW_TEXT(ZQSTD::ErrBadParameter, L"'%ls' is not a table name", table);
        if (std::find(m_beingFollowed.begin(), m_beingFollowed.end(), table) != m_beingFollowed.end())
            ZQSTD_THROW_TEXT(ZQSTD::ErrNotPermitted, L"Table '%ls' refers back to itself", table);
        return m_connection->ExecuteQuery(ZQDBUT::FixIds(L"SELECT * FROM $" + table, m_literals));
    } catch (...) {
        ReportFailure(ZQERR_TRACE_CAUGHT(kModule));
        return nullptr;
    }

    ConnData& m_data;
    ZQDB::DbConnection* m_connection;
    CAutoPtr<ZQDB::DbLiterals> m_literals;
    std::vector<std::wstring> m_beingFollowed;
};

}  // namespace

std::wstring ResultFileName(const std::wstring& given, int32_t number) {
    if (number == 0)
        return given;
    std::wstring folder;
    std::wstring name;
    std::wstring extension;
    ZQSTD_SplitPath(given, folder, name, extension);
    return folder + name + L'-' + ZQSTD::Int2WStr(number) + extension;
}

std::optional<int32_t> NumberedResultNamed(const std::wstring& given, const std::wstring& name) {
    std::wstring folder;
    std::wstring stem;
    std::wstring extension;
    ZQSTD_SplitPath(given, folder, stem, extension);
    const std::wstring before = stem + L'-';
    if (name.size() <= before.size() + extension.size() || !name.starts_with(before) || !name.ends_with(extension))
        return std::nullopt;
    const std::wstring digits = name.substr(before.size(), name.size() - before.size() - extension.size());
    int32_t number = 0;
    for (const wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9' || number > (INT32_MAX - (digit - L'0')) / 10)
            return std::nullopt;
        number = number * 10 + (digit - L'0');
    }
    // The name the run gives it, digit for digit: "r-01.xml" is none of them.
    if (number == 0 || ResultFileName(given, number) != folder + name)
        return std::nullopt;
    return number;
}

void CheckResultFiles(const std::wstring& given) {
    const ZQSTD::TargetCheck check = ZQSTD::CheckTargetFile(given);
    if (!check.beside)
        return;
    // Known now, before any batch has changed the database: the first result would go where a later one goes, and the
    // later one would write over it.
    if (check.besideName && NumberedResultNamed(given, *check.besideName))
        ZQSTD_THROW_TEXT(ZQSTD::ErrBadParameter,
                         L"The result file '%ls' leads to '%ls', the name of a later result of the run: no result is "
                         L"written over another",
                         given, ZQSTD::FolderPart(given) + *check.besideName);
    int32_t number = 1;
    while (ZQSTD::CheckNumberedTargetLock(ResultFileName(given, number), check.folder))
        ++number;
}

void FinishResults(ConnData& data) {
    if (const std::shared_ptr<ZQSTD::TargetFile> stream = std::exchange(data.m_outputStream, nullptr))
        stream->Finish();
}

void WriteQuery(ConnData& data, ZQDB::DbConnection* connection, CAutoPtr<DbRecordset> results) try {
    ResultWriter(data, connection).WriteChain(std::move(results));
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule);
}

}  // namespace DBEXEC2

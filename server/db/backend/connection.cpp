/*
 * Tracks whether a backend connection can still be used, and settles transactions that SQL texts
 * leave open on the server. TransBegin and TransEnd keep the layer's own transaction flag in step
 * with the exchanges that a derived backend implements. RefuseLostTransaction weighs the server's
 * state against that flag after a text, and RefuseOpenTransaction does so at the end of the texts.
 * Both pass a transaction that must not stay to EndLeftOpen, which rolls it back, marks the
 * session broken where it must not be reused, and builds the error to raise. ConnectTurn stands
 * apart and times connects.
 */
#include "server/db/backend/connection.h"

#include <algorithm>

#include "platform/name_lookup.h"
#include "platform/tcp.h"
#include "std/base/query.h"
#include "std/base/scope_exit.h"
#include "std/conv/conv.h"
#include "std/time/clock.h"
#include "std/trc/format.h"

namespace ZQDB {
namespace {

constexpr uint64_t kMaxUses = 4000;
constexpr size_t kShortCommandBytes = 200;

}  // namespace

void CheckCommandText(const std::wstring& wstrCommand) {
    if (!ZQSTD_CheckWChar_t(wstrCommand.c_str(), wstrCommand.size()))
        ZQSTD_THROW(ZQSTD::ErrBadUnicode, "wstrCommand.c_str()");
}

std::wstring ShortCommandText(std::string_view command) {
    return ZQSTD::Utf8ToWide(command.substr(0, kShortCommandBytes));
}

ConnectTurn::ConnectTurn(uint64_t tryEnd, size_t addressesLeft) : m_tryEnd(tryEnd) {
    const uint64_t now = ZQSTD_GetTickCount64();
    // The ticks are unsigned, so min keeps a try that is already over from wrapping: with tryEnd
    // 500 and now 700 the difference is 0, not a huge number.
    m_end = now + platform::AddressTurnMs(static_cast<int64_t>(tryEnd - std::min(tryEnd, now)), addressesLeft);
}

int64_t ConnectTurn::MsLeft(int socket) {
    const uint64_t now = ZQSTD_GetTickCount64();
    // The socket is asked only once the share has run out, and no more after the turn has been
    // stretched to the end of the try. With a share ending at 10000 and a try ending at 30000, a
    // server that has answered by 10000 gets 20000 ms more, while a silent one gets 0.
    if (now >= m_end && m_end < m_tryEnd && platform::HasAnswered(socket))
        m_end = m_tryEnd;
    return static_cast<int64_t>(m_end - std::min(m_end, now));
}

BackendConnection::BackendConnection(BackendModule& backend, uint32_t lifetimeMs)
    : ModuleClass(backend.objects), m_backend(backend), m_createdMs(ZQSTD_GetTickCount64()), m_lifetimeMs(lifetimeMs) {}

bool BackendConnection::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<DbInnerConnection, DbLowLevelInnerConnection>(this, szTypeName, ppObject);
}

void BackendConnection::TransBegin() try {
    CountUse();
    if (InTransaction())
        ZQERR_THROW(kModule, ERR_GENERIC, L"Already in transaction mode");
    // Set before the exchange, because BeginOnServer may rely on InTransaction(). The guard takes
    // it back if the exchange throws, so a failed begin does not leave the flag set; Dismiss must
    // therefore come after the exchange.
    m_cntTransaction = 1;
    ZQSTD::ScopeExit undo([this] { m_cntTransaction = 0; });
    BeginOnServer();
    undo.Dismiss();
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

void BackendConnection::TransEnd(bool bCommit) try {
    CountUse();
    if (!InTransaction())
        ZQERR_THROW(kModule, ERR_NOT_IN_TRANSACTION);
    // Cleared before the exchange, so that the connection counts as outside a transaction even
    // when the commit or rollback throws.
    m_cntTransaction = 0;
    EndOnServer(bCommit);
} catch (...) {
    ZQERR::Throw(ZQDB_TRACE_CAUGHT(m_backend, {m_backend.errorLevels[0], m_backend.errorLevels[1]}));
}

bool BackendConnection::CheckConnection(bool bDeep) try {
    // The shallow check makes no exchange: it reports just what earlier failures have recorded in
    // the flag.
    if (!bDeep)
        return !m_bBroken;
    const ZQDBG::CDbgTimeMeasurer3 timer(m_backend.name, "trying to check SQL connection", 3);
    return Ping();
} catch (...) {
    // An error from Ping is traced and becomes the answer false, so the caller need not tell a
    // failed exchange from a negative one.
    const ZQERR::ErrorPtr error = ZQDB_TRACE_CAUGHT(m_backend, {m_backend.errorLevels[0]});
    ZQSTD_TRACE(1, m_backend.name, m_backend.deadConnectionText, m_sessionId);
    m_backend.Trace(error, ZQERR_SITE(m_backend.name), {1});
    return false;
}

bool BackendConnection::IfTimeToRecreate() {
    // With the default lifetime of 7,200,000 ms a connection is due after two hours. This only
    // reports; closing and replacing the connection is up to the caller.
    if (ZQSTD_GetTickCount64() > m_createdMs + m_lifetimeMs) {
        ZQSTD_TRACE(1, m_backend.name, L"Connection 0x%p lives too long: IfTimeToRecreate() returns true\n", this);
        return true;
    }
    // The limit itself is still allowed: the answer turns true at use 4001. A begin and an end of
    // a transaction count as one use each.
    if (m_uses > kMaxUses) {
        ZQSTD_TRACE(1, m_backend.name, L"Connection 0x%p was used too heavy: IfTimeToRecreate() returns true\n", this);
        return true;
    }
    return false;
}

// A null result stands for a transaction that was handed off, and both callers then raise no
// lost-transaction error.
ZQERR::ErrorPtr BackendConnection::EndLeftOpen(ServerTransaction state, const wchar_t* szwLastOperation,
                                               std::wstring* told) {
    RollbackOutcome outcome;
    // A lost session has nothing to roll back. Under a setting that suppresses results the rollback may itself be
    // only parsed: the session is given up rather than lent again with a transaction and its locks, and the server
    // rolls back when it ends.
    if (state == ServerTransaction::kLost || state == ServerTransaction::kUnanswered)
        m_bBroken = true;
    // The rollback is tried for kUnanswered too, although the session is already given up: the
    // server may still carry it out, which frees the locks before the session closes.
    if (state != ServerTransaction::kLost) {
        try {
            outcome.made = RollBackLeftOpen();
            // Must be tested before the other outcomes: nothing was rolled back, so neither `told`
            // nor the error below would be true of a transaction that now waits on the server.
            if (outcome.made.handedOff) {
                // The prepared transaction waits on the server for its name; lent again, the session could do
                // nothing until then.
                m_bBroken = true;
                ZQSTD_TRACE(3, m_backend.name, L"spid=%d, a prepared transaction is handed off", m_sessionId);
                return {};
            }
            // Closed, the session takes a prepared transaction that the server keeps no longer with it, and leaves
            // no half-restored state to its next user.
            if (!outcome.made.endsWithSession.empty() || outcome.made.failedAfter)
                m_bBroken = true;
        } catch (...) {
            // The transaction and its locks may still be there: the session is never lent again.
            m_bBroken = true;
            // When RollBackLeftOpen throws, outcome.made keeps its defaults, which read like a
            // complete rollback. The refusal is what tells the two apart, so UndidAll and
            // EndedWords test it first.
            outcome.refusal = ZQERR_CAUGHT();
            m_backend.Trace(outcome.refusal, ZQERR_SITE(m_backend.name), {5});
        }
        // Left empty after a complete rollback, which Refuse takes as a sign to raise the text's
        // error unchanged.
        if (told && !UndidAll(outcome))
            *told = EndedWords(outcome, state == ServerTransaction::kUnanswered);
    }
    return LostTransactionError(state, szwLastOperation, outcome);
}

bool BackendConnection::UndidAll(const RollbackOutcome& outcome) {
    const LeftOpenRollback& made = outcome.made;
    return !outcome.refusal && made.notUndone.empty() && made.endsWithSession.empty() && !made.failedAfter;
}

std::wstring BackendConnection::EndedWords(const RollbackOutcome& outcome, bool closing) {
    const LeftOpenRollback& made = outcome.made;
    constexpr const wchar_t* kClosedWithWork = L"; the session is closed, and the server rolls back its work with it";
    // The cases run from the least done to the most: refused, not attempted because the work ends
    // with the session, then rolled back wholly or in part. The first two return at once, as a
    // later step has no bearing on them.
    if (outcome.refusal)
        return ZQSTD::Format(L"could not be rolled back: %ls%ls", outcome.refusal->GetMsg(), kClosedWithWork);
    if (!made.endsWithSession.empty())
        return ZQSTD::Format(
            L"is prepared for a two-phase commit on a server that keeps no prepared transaction past "
            L"its session (%ls), so it is not handed on%ls",
            made.endsWithSession.c_str(), kClosedWithWork);
    std::wstring ended =
        made.notUndone.empty() ? std::wstring(L"is rolled back") : L"is rolled back only in part: " + made.notUndone;
    // A session lost after the rollback returns here, without the closing words below, since there
    // is no session left to close.
    if (made.failedAfter && made.failedAfter->GetId() == ERR_CONNECTION_BROKEN)
        return ended + ZQSTD::Format(L", and the session was lost after it: %ls", made.failedAfter->GetMsg());
    if (made.failedAfter)
        ended += ZQSTD::Format(L", but %ls failed after it: %ls", made.stepAfter ? made.stepAfter : L"a later step",
                               made.failedAfter->GetMsg());
    // `closing` adds the words even after a complete rollback, because an unanswered state gives
    // the session up in any case. A failed step without a name reads "is rolled back, but a later
    // step failed after it: ...; the session is closed".
    if (made.failedAfter || closing)
        ended += L"; the session is closed";
    return ended;
}

ZQERR::ErrorPtr BackendConnection::LostTransactionError(ServerTransaction state, const wchar_t* szwLastOperation,
                                                        const RollbackOutcome& outcome) {
    const std::wstring where = szwLastOperation ? ZQSTD::Format(L", last operation='%ls'", szwLastOperation)
                                                : L" after the script's last batch";
    ZQERR::ErrorPtr lost;
    // Has to return before EndedWords is called: no rollback was attempted for a lost session, and
    // the default outcome would be worded as "is rolled back".
    if (state == ServerTransaction::kLost) {
        ZQERR_CreateError(lost.Out(), kModule, ERR_CONNECTION_BROKEN, __FILE__, __LINE__,
                          L"Database connection is broken: the session was lost before it told whether a transaction "
                          L"is open%ls",
                          where.c_str());
        return lost;
    }
    const bool closing = state == ServerTransaction::kUnanswered;
    const std::wstring ended = EndedWords(outcome, closing);
    if (state == ServerTransaction::kUnanswered) {
        // Tells the two sources of kUnanswered apart: an error means that the question itself
        // failed, null that it ran without giving a result.
        const ZQERR::ErrorPtr question = TransactionQuestionError();
        const std::wstring why = question ? ZQSTD::Format(L"SELECT @@TRANCOUNT failed: %ls", question->GetMsg())
                                          : L"the server gave no answer to SELECT @@TRANCOUNT, as under a setting "
                                            L"that suppresses results (SET PARSEONLY, NOEXEC, FMTONLY or "
                                            L"SHOWPLAN_...)";
        ZQERR_CreateError(lost.Out(), kModule, ERR_NOT_IN_TRANSACTION, __FILE__, __LINE__,
                          L"The transaction state could not be learned: %ls, so the session counts as in a "
                          L"transaction, and that transaction %ls%ls",
                          why.c_str(), ended.c_str(), where.c_str());
    } else if (szwLastOperation) {
        // After a complete rollback the message stays short. Otherwise it goes on, for example, ";
        // it is rolled back only in part: ...".
        const std::wstring told = UndidAll(outcome) ? std::wstring() : L"; it " + ended;
        ZQERR_CreateError(lost.Out(), kModule, ERR_NOT_IN_TRANSACTION, __FILE__, __LINE__,
                          L"Lost transaction detected, last operation='%ls'%ls", szwLastOperation, told.c_str());
    } else {
        ZQERR_CreateError(lost.Out(), kModule, ERR_NOT_IN_TRANSACTION, __FILE__, __LINE__,
                          L"Lost transaction detected: a transaction that the script began is still open after its "
                          L"last batch, and %ls",
                          ended.c_str());
    }
    return lost;
}

void BackendConnection::RefuseLostTransaction(ServerTransaction state, const wchar_t* szwLastOperation,
                                              ZQERR::Error* failure) {
    // A failed text never leaves its transaction to the next one, even on a backend whose
    // transactions may span texts.
    const bool mayStay = state == ServerTransaction::kOpen && !failure && m_backend.transactionsSpanTexts;
    std::wstring told;
    // Nothing is rolled back when the layer's own transaction is running, when the server holds
    // none, or when the transaction may stay. A lost session is an exception to the first case:
    // the layer's transaction is gone with it, so it goes on to EndLeftOpen.
    if ((InTransaction() && state != ServerTransaction::kLost) || state == ServerTransaction::kNone || mayStay)
        ZQERR::RethrowError(failure);
    else if (const ZQERR::ErrorPtr lost = EndLeftOpen(state, szwLastOperation, failure ? &told : nullptr))
        Refuse(lost, failure, told);
    else
        ZQERR::RethrowError(failure);
}

void BackendConnection::RefuseOpenTransaction() try {
    const ServerTransaction state = LearnedTransaction();
    // Unlike after a single text, transactionsSpanTexts is not consulted here: there is no next
    // text to finish the work, so a transaction that was allowed to stay is ended now.
    if (state == ServerTransaction::kNone || (InTransaction() && state != ServerTransaction::kLost))
        return;
    // The null operation makes the error speak of the script's last batch instead of naming a
    // text.
    if (const ZQERR::ErrorPtr lost = EndLeftOpen(state, nullptr))
        ZQERR::ThrowNewError(lost);
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

void BackendConnection::Refuse(const ZQERR::ErrorPtr& lost, ZQERR::Error* failure, const std::wstring& told) {
    if (!failure)
        ZQERR::ThrowNewError(lost);
    // Traced because the caller will see just the text's own error, and the lost transaction would
    // otherwise leave no mark.
    m_backend.Trace(lost, ZQERR_SITE(m_backend.name), {1});
    if (told.empty())
        ZQERR::RethrowError(failure);
    // The text's own error, with what its line must not leave out: work that stays although the text failed.
    ZQERR::ErrorPtr error;
    // Module, id, file, line and subcode are carried over, so code that tells errors apart by them
    // still sees the text's failure; only the message grows. `told` supplies the words after "the
    // open transaction", such as "is rolled back only in part: ...".
    ZQERR_CreateError(error.Out(), failure->GetModuleName(), failure->GetId(), failure->GetFileName(),
                      failure->GetLine(), L"%ls; the open transaction %ls", failure->GetMsg(), told.c_str());
    error->SetSubcode(failure->GetSubcode());
    ZQERR::ThrowNewError(error);
}

void BackendConnection::KillSession(int64_t nSessionId) {
    ExecuteQuery(L"KILL " + std::to_wstring(nSessionId), dbic_rs_no);
}

ZQSTD::CAutoPtr<DbRecordset> BackendConnection::ExecuteQuery(const char* /*szCommand*/, int32_t /*nRsType*/) {
    ZQSTD_THROW(ZQSTD::ErrNotImplemented);
}

ZQSTD::CAutoPtr<DbRecordset> BackendConnection::CreateServerSideRs(const wchar_t* /*szwText*/, uint32_t /*nPageSize*/) {
    ZQSTD_THROW(ZQSTD::ErrNotImplemented);
}

}  // namespace ZQDB

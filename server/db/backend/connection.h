#pragma once

#include "server/db/backend.h"
#include "server/db/backend/module.h"

namespace ZQDB {

/// How long a connection serves before it is due to be recreated, unless its factory says otherwise.
inline constexpr uint32_t kConnectionLifetimeMs = 7'200'000;

/// Raises ZQSTD 1228 unless the text is well-formed Unicode.
void CheckCommandText(const std::wstring& wstrCommand);

/// The start of a narrow command, which stands for it in errors.
std::wstring ShortCommandText(std::string_view command);

/// One address's turn within a connect's try, on the framework's clock: an even share of what is left of the try
/// (platform::AddressTurnMs), so that an address that takes the connection and never answers leaves the others their
/// turns. A server that has answered within its share is slow, not silent: it keeps what is left of the try.
class ConnectTurn {
public:
    /// The turn of the next of `addressesLeft` addresses of a try that ends at `tryEnd`, from now.
    ConnectTurn(uint64_t tryEnd, size_t addressesLeft);

    /// What is left of the turn of a connect on `socket`, in milliseconds; 0 once it is over.
    int64_t MsLeft(int socket);

private:
    uint64_t m_end;
    uint64_t m_tryEnd;
};

/// The bookkeeping of a connection: its transaction, its age and use, and whether it is broken.
class BackendConnection : public DbInnerConnectionBaseImpl,
                          public ZQDBLL::DbLowLevelInnerConnection,
                          private ZQSTD::ModuleClass {
public:
    int32_t AddRef() override = 0;
    int32_t Release() override = 0;
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    /// A failed begin leaves the connection outside a transaction, and so does a failed end.
    void TransBegin() override;
    void TransEnd(bool bCommit) override;

    bool CheckConnection(bool bDeep) override;
    bool IfTimeToRecreate() override;
    int64_t GetSessionId() override { return m_sessionId; }

    /// Runs "KILL <id>".
    void KillSession(int64_t nSessionId) override;

    void RefuseOpenTransaction() override;

    /// Both raise ZQSTD 1194; a backend overrides one.
    ZQSTD::CAutoPtr<DbRecordset> ExecuteQuery(const char* szCommand, int32_t nRsType) override;
    ZQSTD::CAutoPtr<DbRecordset> CreateServerSideRs(const wchar_t* szwText, uint32_t nPageSize) override;

    using DbInnerConnection::ExecuteQuery;

protected:
    explicit BackendConnection(BackendModule& backend, uint32_t lifetimeMs = kConnectionLifetimeMs);

    /// The exchanges with the server. InTransaction() is already true in the first and already false in the second.
    virtual void BeginOnServer() = 0;
    virtual void EndOnServer(bool bCommit) = 0;

    /// The deep check: makes an exchange and traces its success. A dead connection gives false or an error.
    virtual bool Ping() = 0;

    /// Every statement counts towards the connection's wear.
    void CountUse() { ++m_uses; }

    bool InTransaction() const { return m_cntTransaction != 0; }

    /// What the server holds after the last text, as the backend learned it with the text.
    enum class ServerTransaction {
        kNone,
        kOpen,
        kUnanswered,  ///< The session answered the question for it with no result, as a setting that suppresses
                      ///< results makes it do; counts as open.
        kLost,        ///< The session was lost before it told.
    };
    virtual ServerTransaction LearnedTransaction() = 0;

    /// The failure of the backend's own question for the transaction state, when it asks one after each text and
    /// kUnanswered came of that failure rather than of a setting; null otherwise.
    virtual ZQERR::ErrorPtr TransactionQuestionError() { return {}; }

    /// What the rollback of a transaction that a text left open came to, when the server did not refuse it.
    struct LeftOpenRollback {
        /// The transaction had been prepared for a two-phase commit: it is the session's no longer, and stays on the
        /// server, with its locks, until a commit or a rollback names it. Nothing was rolled back.
        bool handedOff = false;
        /// The server's words for changes that the rollback could not undo, as "number, 'text'"; empty when it
        /// undid all.
        std::wstring notUndone;
        /// The transaction had been prepared for a two-phase commit on a server that keeps no such transaction past
        /// its session but rolls it back as the session ends: which servers do so, as "MariaDB before 10.5". Nothing
        /// was rolled back; the work goes with the session. Empty otherwise.
        std::wstring endsWithSession;
        /// The rollback was made, and then the step named `stepAfter` failed with this error: the session may be
        /// left in a state that its next user must not meet, or lost. Null when every step was made.
        ZQERR::ErrorPtr failedAfter;
        const wchar_t* stepAfter = nullptr;
    };

    /// Ends a transaction that a text began and left open, never committing it; the session commits by itself
    /// again afterwards. Raises the server's error when the server refuses the rollback; a step after a rollback
    /// that was made fails into `failedAfter` instead.
    virtual LeftOpenRollback RollBackLeftOpen() = 0;

    /// Ends a text, raising `failure`, its own error, when it has one. A transaction that the text began outside the
    /// layer's own would be rolled back unseen when the session ends, its work lost. Where the backend lets such a
    /// transaction span texts, one that a successful text leaves open stays for the next text, and
    /// RefuseOpenTransaction ends it. Otherwise it is rolled back, and ERR_NOT_IN_TRANSACTION names the text and
    /// what the rollback came to: raised when the text succeeded, else traced before the text's error, which says
    /// more of what went wrong and adds what the rollback came to where it did not undo all. A rollback that the server
    /// refused leaves the connection broken. A transaction prepared for a two-phase commit is handed off: no error, and
    /// the connection is not lent again. A session lost before it told raises ERR_CONNECTION_BROKEN.
    void RefuseLostTransaction(ServerTransaction state, const wchar_t* szwLastOperation, ZQERR::Error* failure);

    BackendModule& m_backend;
    int64_t m_sessionId = 0;

    /// Never cleared: a broken connection is replaced.
    bool m_bBroken = false;

private:
    /// What ending a transaction left open came to, for the error that tells it.
    struct RollbackOutcome {
        ZQERR::ErrorPtr refusal;  ///< The server's error when it refused; the transaction may still be open.
        LeftOpenRollback made;    ///< What the rollback came to when the server did not refuse it.
    };

    /// Rolls back a transaction that the texts left open, or hands it off, and returns the error that tells it; null
    /// for a transaction handed off. A session lost before it told is not asked. Marks the connection broken unless
    /// the rollback and every step after it were made and the state was known: a broken connection is closed, and
    /// the server rolls back whatever its session still holds.
    /// `told`, where given, receives what the rollback came to when it did not undo all, as EndedWords gives it.
    ZQERR::ErrorPtr EndLeftOpen(ServerTransaction state, const wchar_t* szwLastOperation, std::wstring* told = nullptr);

    /// The rollback was made, undid every change and left the session as it was.
    static bool UndidAll(const RollbackOutcome& outcome);

    /// The error for a transaction that the texts left open, with what its rollback came to, or for a session lost
    /// before it told. It only tells: the caller has ended the transaction. A null `szwLastOperation` stands for the
    /// end of the texts.
    ZQERR::ErrorPtr LostTransactionError(ServerTransaction state, const wchar_t* szwLastOperation,
                                         const RollbackOutcome& outcome);

    /// What ending a transaction left open came to, as words that follow "the transaction ". A session given up is
    /// closed and the server rolls back what it still holds, which the words say, as a reader would otherwise take the
    /// work for pending. `closing`: the session is given up whatever the rollback came to.
    static std::wstring EndedWords(const RollbackOutcome& outcome, bool closing);

    /// Raises `lost`, or, when the text failed, traces it and raises the text's error, with `told` added to its words
    /// where it is not empty.
    void Refuse(const ZQERR::ErrorPtr& lost, ZQERR::Error* failure, const std::wstring& told);

    uint64_t m_createdMs;
    uint32_t m_lifetimeMs;
    uint64_t m_uses = 0;
    int32_t m_cntTransaction = 0;
};

}  // namespace ZQDB

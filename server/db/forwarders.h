/*
 * Lets a storage or a connection show the backend's literals and value factory as interfaces of
 * its own. Calls for literals and values go on to the bound backend objects, while counts and
 * interface queries go to the owner, so a counted pointer to a forwarder keeps the owner alive.
 * DialectForwarders binds its three forwarders from the storage, and its Bind has to run before
 * the first call, since the targets start out null. The owner's QueryInterface can then turn to
 * Answer.
 */
#pragma once

#include "server/db/inner_interfaces.h"
#include "server/db/sql_pst.h"
#include "std/base/query.h"
#include "std/err/error.h"

namespace ZQDB {

/// An interface of another object, shown as one of the owner's: counts and queries go to the owner.
template <class Interface>
class Forwarder : public Interface {
public:
    // Takes no count on the owner: where the forwarder is a part of the owner, a count held here
    // would keep the owner from ever being released.
    explicit Forwarder(ZQSTD::ZQBaseQI& owner) : m_owner(owner) {}

    int32_t AddRef() override { return m_owner.AddRef(); }
    int32_t Release() override { return m_owner.Release(); }
    // A query on a forwarder reaches the owner again, so a caller gets from the literals to
    // whatever other interface the owner answers.
    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return m_owner.QueryInterface(szTypeName, ppObject);
    }

private:
    ZQSTD::ZQBaseQI& m_owner;
};

class DbValueFactoryWrapper final : public Forwarder<DbValueFactory> {
public:
    using Forwarder::Forwarder;

    void Bind(DbValueFactory* target) { m_target = target; }

    ZQSTD::CAutoPtr<DbValue> CreateValue() override { return m_target->CreateValue(); }

private:
    DbValueFactory* m_target = nullptr;
};

// Serves as DbLiterals and as DbLiterals2: the DateDiff calls go through m_extended, the others
// through m_target.
class DbLiteralsWrapper : public Forwarder<DbLiterals2> {
public:
    using Forwarder::Forwarder;

    /// `extended` is null for a forwarder that is handed out only as DbLiterals.
    void Bind(DbLiterals* target, DbLiterals2* extended) {
        // Plain pointers without a count, so both targets have to stay alive for as long as calls
        // may come.
        m_target = target;
        m_extended = extended;
    }

    std::wstring TimeLiteral(int64_t tTime) override { return m_target->TimeLiteral(tTime); }
    std::wstring StringLiteral(const std::wstring& wstrValue, bool bUnicode) override {
        return m_target->StringLiteral(wstrValue, bUnicode);
    }
    std::wstring StringLiteral(const wchar_t* szwValue, bool bUnicode) override {
        return m_target->StringLiteral(szwValue, bUnicode);
    }
    std::wstring IntLiteral(int32_t nValue) override { return m_target->IntLiteral(nValue); }
    std::wstring Int64Literal(int64_t llValue) override { return m_target->Int64Literal(llValue); }
    std::wstring BinaryLiteral(const void* pData, size_t nSize) override {
        return m_target->BinaryLiteral(pData, nSize);
    }
    std::wstring BoolLiteral(bool bValue) override { return m_target->BoolLiteral(bValue); }
    std::wstring CreateTable(const wchar_t* szwTable, bool bTemporary) override {
        return m_target->CreateTable(szwTable, bTemporary);
    }
    std::wstring CreateTableIfNotExists(const wchar_t* szwTable, bool bTemporary) override {
        return m_target->CreateTableIfNotExists(szwTable, bTemporary);
    }
    std::wstring TableName(const wchar_t* szwTable, bool bTemporary) override {
        return m_target->TableName(szwTable, bTemporary);
    }
    std::wstring DropTableIfExists(const wchar_t* szwTable, bool bTemporary) override {
        return m_target->DropTableIfExists(szwTable, bTemporary);
    }
    int32_t GetDbType() override { return m_target->GetDbType(); }
    ZQSTD::CAutoPtr<ZQDBPST::DbSqlPst> GetSqlPst() override { return m_target->GetSqlPst(); }
    std::wstring TranslateName(const std::wstring& wstrName, uint32_t nKind) override {
        return m_target->TranslateName(wstrName, nKind);
    }
    std::wstring GetFunctionName(int32_t nFunction) override { return m_target->GetFunctionName(nFunction); }
    std::wstring Cast(const std::wstring& wstrInitialExpression, dbvalue_type_t type, int32_t nSize) override {
        return m_target->Cast(wstrInitialExpression, type, nSize);
    }
    std::wstring DateDiffSec(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override {
        return Extended()->DateDiffSec(wstrStartTime, wstrEndTime);
    }
    std::wstring DateDiffMin(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override {
        return Extended()->DateDiffMin(wstrStartTime, wstrEndTime);
    }
    std::wstring DateDiffHour(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override {
        return Extended()->DateDiffHour(wstrStartTime, wstrEndTime);
    }
    std::wstring DateDiffDay(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override {
        return Extended()->DateDiffDay(wstrStartTime, wstrEndTime);
    }

private:
    // The DateDiff calls come through here, so one made on a forwarder that was bound without
    // `extended` meets the assertion before the null pointer is used.
    DbLiterals2* Extended() const {
        ZQSTD_ASSERT(m_extended);
        return m_extended;
    }

    DbLiterals* m_target = nullptr;
    DbLiterals2* m_extended = nullptr;
};

/// The backend's literals and value factory as interfaces of a storage or a connection.
class DialectForwarders {
public:
    // The three share one owner, so a count taken on one of them is a count on the whole object.
    explicit DialectForwarders(ZQSTD::ZQBaseQI& owner) : m_literals(owner), m_literals2(owner), m_values(owner) {}

    /// The targets are not counted: the owner keeps `storage` alive.
    void Bind(DbInnerConnStorage& storage) {
        // Held in a local because it serves as both targets of m_literals2. Its count ends with
        // this method; the bound pointers rely on the storage, which keeps the backend's objects.
        const ZQSTD::CAutoPtr<DbLiterals2> extended = storage.GetLiterals2();
        // Null although the class has the DateDiff calls: this forwarder leaves the object only as
        // DbLiterals, through Literals() and Answer.
        m_literals.Bind(storage.GetLiterals(), nullptr);
        m_literals2.Bind(extended, extended);
        m_values.Bind(storage.GetValueFactory());
    }

    /// For the names that the owner's QueryInterface does not know itself.
    bool Answer(const char* szTypeName, void** ppObject) {
        // Stops at the first interface that matches, and is false when none of the three does.
        return ZQSTD::AnswerQuery<DbValueFactory>(&m_values, szTypeName, ppObject) ||
               ZQSTD::AnswerQuery<DbLiterals>(&m_literals, szTypeName, ppObject) ||
               ZQSTD::AnswerQuery<DbLiterals2>(&m_literals2, szTypeName, ppObject);
    }

    DbLiterals& Literals() { return m_literals; }
    DbValueFactory& Values() { return m_values; }

private:
    DbLiteralsWrapper m_literals;
    DbLiteralsWrapper m_literals2;
    DbValueFactoryWrapper m_values;
};

}  // namespace ZQDB

#include "platform/account.h"

#include <pwd.h>
#include <security/pam_appl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr uint32_t kLogonFailure = 1326;
constexpr uint32_t kAccountRestriction = 1327;

/// Answers hidden prompts with the password. Nobody is there to answer any other.
int Converse(int count, const pam_message** messages, pam_response** answers, void* password) {
    if (count <= 0)
        return PAM_CONV_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            return PAM_CONV_ERR;
    }
    // PAM wipes and frees the answers.
    *answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!*answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            (*answers)[i].resp = ::strdup(static_cast<const char*>(password));
    }
    return PAM_SUCCESS;
}

std::optional<uint32_t> UserIdOf(const char* name) {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(1024, '\0');
    while (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(2 * buffer.size());
    return found ? std::optional(found->pw_uid) : std::nullopt;
}

class Transaction {
public:
    Transaction(const char* service, const std::string& account, const char* password)
        : m_conversation{Converse, const_cast<char*>(password)},
          m_status(::pam_start(service, account.c_str(), &m_conversation, &m_handle)) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (m_handle)
            ::pam_end(m_handle, m_status);
    }

    bool Passes(int (*step)(pam_handle_t*, int)) {
        if (m_status == PAM_SUCCESS)
            m_status = step(m_handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        return m_status == PAM_SUCCESS;
    }

    Logon Refusal(uint32_t error) const { return {error, ::pam_strerror(m_handle, m_status), std::nullopt}; }

    /// A module may have mapped the account to another.
    Logon Success() const {
        const void* user = nullptr;
        ::pam_get_item(m_handle, PAM_USER, &user);
        return {0, {}, user ? UserIdOf(static_cast<const char*>(user)) : std::nullopt};
    }

private:
    pam_conv m_conversation;
    pam_handle_t* m_handle = nullptr;
    int m_status;
};

}  // namespace

Logon LogOn(const char* service, const std::string& account, const char* password) {
    Transaction transaction(service, account, password);
    if (!transaction.Passes(::pam_authenticate))
        return transaction.Refusal(kLogonFailure);
    if (!transaction.Passes(::pam_acct_mgmt))
        return transaction.Refusal(kAccountRestriction);
    return transaction.Success();
}

}  // namespace platform

/*
 * Supplies the message texts of two modules and enters them in the registry, from where BuildError
 * and LocalizedText fetch them by module and number. Each module has an Initialize and
 * Deinitialize pair that runs through its own CountedModule. Descriptions are formats for the
 * error's own message, while localizations are templates with numbered inserts. The registry
 * stores pointers to the literals here, which live as long as the program.
 */
#include "std/err/message_modules.h"

#include "std/base/module.h"
#include "std/err/error.h"

namespace {

// These names are the lookup keys: an error or an ErrLocParams has to carry the same spelling to
// find its texts.
constexpr const wchar_t* kCertUtil = L"ZQCERTUTIL";
constexpr const wchar_t* kSecInst = L"ZQSECINST";

// Ids are numbered apart from the error codes below. Inserts go by number, so a translation may
// reorder them: id 10 takes the actual EKUs as %1 and the expected ones as %2. Ids 1 to 9 have the
// same wording as codes 2917 to 2925, that is 2916 plus the id, but id 10 corresponds to 2929; a
// change of wording concerns both tables.
constexpr ZQERR::TableEntry kCertUtilLocalizations[] = {
    {1, L"Could not import certificate."},
    {2, L"Could not export certificate."},
    {3, L"Could not import private key."},
    {4, L"Could not export private key."},
    {5, L"Could not import PKCS12 certificate."},
    {6, L"Could not export PKCS12 certificate."},
    {7, L"Provided PKCS12 certificate lacks private or public part."},
    {8, L"Invalid PKCS12 certificate password."},
    {9, L"Certificate and private key do not match."},
    {10, L"Certificate EKUs ('%1') differs from expected EKUs ('%2')."},
};

// Arguments fill these in order and must fit the placeholder's type: 2901 with 2048 and 65537
// gives "Could not generate RSA key for: length 2048 exponent 65537.", and 2910 wants a number
// first, then a wide string. A changed placeholder therefore means a change at each place that
// raises the code.
constexpr ZQERR::TableEntry kCertUtilDescriptions[] = {
    {2900, L"No error"},
    {2901, L"Could not generate RSA key for: length %d exponent %d."},
    {2902, L"Could not initialize RSA key."},
    {2903, L"Could not assign public key."},
    {2904, L"Public key not defined."},
    {2905, L"Subject distinguished name not defined."},
    {2906, L"Invalid version %d."},
    {2907, L"Invalid serial %d."},
    {2908, L"Invalid NotAfter value %d."},
    {2909, L"Invalid NotBefore value %d."},
    {2910, L"Invalid subject name attribute (%d) '%ls'."},
    {2911, L"Could not create certificate extension (%d) '%ls'."},
    {2912, L"Could not add certificate extension."},
    {2913, L"Could not set certificate issuer."},
    {2914, L"Could not sign certificate."},
    {2915, L"Could not generate random ASN1_INTEGER."},
    {2916, L"Could not write to BIO object."},
    {2917, L"Could not import certificate."},
    {2918, L"Could not export certificate."},
    {2919, L"Could not import private key."},
    {2920, L"Could not export private key."},
    {2921, L"Could not import PKCS12 certificate."},
    {2922, L"Could not export PKCS12 certificate."},
    {2923, L"Provided PKCS12 certificate lacks private or public part."},
    {2924, L"Invalid PKCS12 certificate password."},
    {2925, L"Certificate and private key do not match."},
    {2926, L"Could not import x509 structure."},
    {2927, L"Could not export x509 structure."},
    {2928, L"Certificate Authorities (CA) path is missing."},
    {2929, L"Certificate EKUs ('%ls') differs from expected EKUs ('%ls')."},
    {2930, L"Failed to get EC group for curve %d"},
    {2931, L"Failed to generate EC key"},
    {2932, L"Failed to read ASN.1 data"},
};

// The inserts are positional parameters, up to five in id 28, and their meaning differs between
// similar texts: the error is %2 in id 2 but %3 in id 3, where %2 is the domain controller. This
// module has no descriptions here, so its errors cannot count on this table for a message when
// their format is empty.
constexpr ZQERR::TableEntry kSecInstLocalizations[] = {
    {1, L"While creating domain group '%1' attempt to acquire primary domain failed with error '%2'."},
    {2, L"While creating domain group '%1' attempt to acquire PDC failed with error '%2'."},
    {3, L"While creating domain group '%1' domain controller %2 returned error '%3'."},
    {4, L"While creating local group '%1' system returned error '%2'."},
    {5, L"While removing local group '%1' system returned error '%2'."},
    {6, L"While adding user '%1' to domain admins attempt to acquire primary domain failed with error '%2'."},
    {7, L"While adding user '%1' to domain admins attempt to acquire domain admins name failed with error '%2'."},
    {8, L"Adding user '%1' to '%2' domain group failed with error '%3'."},
    {9, L"While adding user '%1' to domain users attempt to acquire primary domain failed with error '%2'."},
    {10, L"While adding user '%1' to domain users attempt to acquire domain admins name failed with error '%2'."},
    {11, L"While adding user '%1' to local admins attempt to acquire local admins name failed with error '%2'."},
    {12, L"Adding user '%1' to '%2' local group failed with error '%3'."},
    {13, L"While adding user '%1' to local users attempt to acquire local users name failed with error '%2'."},
    {14, L"While adding user '%1' to domain group '%2' attempt to acquire primary domain failed with error '%3'."},
    {15, L"While creating domain user '%1' attempt to acquire primary domain failed with error '%2'."},
    {16, L"While creating domain user '%1' attempt to acquire PDC failed with error '%2'."},
    {17, L"While creating domain user '%1' domain controller %2 returned error '%3'."},
    {18, L"While creating local user '%1' system returned error '%2'."},
    {19, L"While deleting domain user '%1' attempt to acquire primary domain failed with error '%2'."},
    {20, L"While deleting domain user '%1' attempt to acquire PDC failed with error '%2'."},
    {21, L"While deleting domain user '%1' domain controller %2 returned error '%3'."},
    {22, L"While deleting local user '%1' system returned error '%2'."},
    {23, L"Assignment '%1' rights for '%2' account failed with error '%3'."},
    {24, L"While checking for domain account '%1' existence system returned error '%2'"},
    {25, L"While checking for local account '%1' existence system returned error '%2'"},
    {26,
     L"While getting a normalized account like DOMAIN\\USERNAME for account '%1' the operating system returned error "
     L"'%2' ('%3')"},
    {27,
     L"While synchronizing the Active Directory the '%1' utility returned exit code %2 and provided following "
     L"output:\n %3"},
    {28,
     L"While calling `%1`, account '%2' created on domain controller '%3' (PDC) didn't become available on local "
     L"computer '%4' within '%5' seconds. Fix the Active Directory synchronization."},
};

// Constant initialization makes both counters ready before any constructor of a static object
// runs, so Initialize may be called from one. With a counter each, the modules start and stop
// independently.
constinit ZQSTD::CountedModule g_certUtil;
constinit ZQSTD::CountedModule g_secInst;

}  // namespace

// Until the descriptions are registered, an error of this module built without a format gets an
// empty message.
void ZQCERTUTIL_Initialize() {
    g_certUtil.Start([] {
        ZQERR_RegisterLocalizations(kCertUtil, kCertUtilLocalizations);
        ZQERR_RegisterDescriptions(kCertUtil, kCertUtilDescriptions);
    });
}

// Errors that exist already keep their message, which is their own copy, and their localized text
// falls back to the template stored with them.
void ZQCERTUTIL_Deinitialize() {
    g_certUtil.Stop([] {
        ZQERR_UnregisterDescriptions(kCertUtil);
        ZQERR_UnregisterLocalizations(kCertUtil);
    });
}

void ZQSECINST_Initialize() {
    g_secInst.Start([] { ZQERR_RegisterLocalizations(kSecInst, kSecInstLocalizations); });
}

// Takes out all localizations under this module name, whoever registered them.
void ZQSECINST_Deinitialize() {
    g_secInst.Stop([] { ZQERR_UnregisterLocalizations(kSecInst); });
}

// The functions of crypt32.dll that the trust check calls to read the signing certificate,
// bound once from the system folder's copy (system_dll.h says why). Fields and exports share
// their names.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

namespace qfu::win32 {

struct Crypt32Functions {
  decltype(&::CertCloseStore) CertCloseStore;
  decltype(&::CertFindCertificateInStore) CertFindCertificateInStore;
  decltype(&::CertFreeCertificateContext) CertFreeCertificateContext;
  decltype(&::CryptHashCertificate2) CryptHashCertificate2;
  decltype(&::CryptMsgClose) CryptMsgClose;
  decltype(&::CryptMsgControl) CryptMsgControl;
  decltype(&::CryptMsgGetParam) CryptMsgGetParam;
  decltype(&::CryptQueryObject) CryptQueryObject;
};

// The table, bound at the first call; null when the DLL or one of its functions
// is missing.
const Crypt32Functions* crypt32Dll();

}  // namespace qfu::win32

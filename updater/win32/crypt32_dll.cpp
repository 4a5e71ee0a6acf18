/*
 * Binds the certificate and message functions of crypt32.dll from the system folder once; the &&
 * chain stops at the first missing export, and the table is then null.
 */
#include "crypt32_dll.h"

#include "system_dll.h"

namespace qfu::win32 {
namespace {

const Crypt32Functions* bind() {
  static Crypt32Functions table;
  const HMODULE dll = loadSystemDll(L"crypt32.dll");
  if (!dll) return nullptr;
  const bool bound =
      QFU_BIND(dll, table, CertCloseStore) && QFU_BIND(dll, table, CertFindCertificateInStore) &&
      QFU_BIND(dll, table, CertFreeCertificateContext) &&
      QFU_BIND(dll, table, CryptHashCertificate2) && QFU_BIND(dll, table, CryptMsgClose) &&
      QFU_BIND(dll, table, CryptMsgControl) && QFU_BIND(dll, table, CryptMsgGetParam) &&
      QFU_BIND(dll, table, CryptQueryObject);
  return bound ? &table : nullptr;
}

}  // namespace

const Crypt32Functions* crypt32Dll() {
  // The static's initializer runs bind() once, even with concurrent callers, so later calls just
  // return the stored pointer.
  static const Crypt32Functions* const table = bind();
  return table;
}

}  // namespace qfu::win32

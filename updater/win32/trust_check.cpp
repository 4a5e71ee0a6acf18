// WinVerifyTrust alone is not enough: it checks that the file matches its signature, but it
// accepts a self-signed signer under wine, and on Windows any signer that chains to any root.
// The updater trusts one publisher, so the signing certificate itself is compared with the
// installation's signer by its SHA-256 thumbprint.
#include "trust_check.h"

#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <optional>
#include <vector>

#include "crypt32_dll.h"
#include "wintrust_dll.h"

namespace qfu::win32 {
namespace {

bool signatureIsValid(const WinTrustFunctions& wintrust, const std::wstring& path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // No revocation lists: the thumbprint pins the one certificate we accept.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG status = wintrust.WinVerifyTrust(noWindow, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  wintrust.WinVerifyTrust(noWindow, &action, &data);
  return status == ERROR_SUCCESS;
}

// The encoded certificate of the signature's first signer, the one WinVerifyTrust checks.
// Besides matching the signer's issuer and serial number, the certificate must verify the
// signer's signature, so a second certificate with the same names cannot stand in for it.
std::optional<std::vector<BYTE>> signingCertificate(const Crypt32Functions& crypt32,
                                                    const std::wstring& path) {
  DWORD encoding = 0;
  DWORD contentType = 0;
  DWORD formatType = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!crypt32.CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                                CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType,
                                &formatType, &store, &message, nullptr))
    return std::nullopt;
  std::optional<std::vector<BYTE>> encoded;
  DWORD size = 0;
  if (crypt32.CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
    std::vector<BYTE> buffer(size);
    if (crypt32.CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
      const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
      CERT_INFO wanted = {};
      wanted.Issuer = signer->Issuer;
      wanted.SerialNumber = signer->SerialNumber;
      PCCERT_CONTEXT certificate =
          crypt32.CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                             CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
      if (certificate) {
        if (crypt32.CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE,
                                    certificate->pCertInfo)) {
          encoded.emplace(certificate->pbCertEncoded,
                          certificate->pbCertEncoded + certificate->cbCertEncoded);
        }
        crypt32.CertFreeCertificateContext(certificate);
      }
    }
  }
  crypt32.CryptMsgClose(message);
  crypt32.CertCloseStore(store, 0);
  return encoded;
}

// The SHA-256 of `bytes` in lower-case hex; empty when hashing fails.
std::wstring sha256Hex(const Crypt32Functions& crypt32, const std::vector<BYTE>& bytes) {
  BYTE hash[32];
  DWORD size = sizeof hash;
  if (!crypt32.CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, bytes.data(),
                                     static_cast<DWORD>(bytes.size()), hash, &size) ||
      size != sizeof hash)
    return std::wstring();
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring hex;
  for (BYTE b : hash) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
  }
  return text;
}

}  // namespace

bool Win32TrustCheck::isTrusted(const std::wstring& path,
                                const std::vector<std::wstring>& signers) {
  if (signers.empty()) return false;
  const WinTrustFunctions* wintrust = winTrustDll();
  const Crypt32Functions* crypt32 = crypt32Dll();
  if (!wintrust || !crypt32) return false;
  if (!signatureIsValid(*wintrust, path)) return false;
  const std::optional<std::vector<BYTE>> certificate = signingCertificate(*crypt32, path);
  if (!certificate) return false;
  const std::wstring thumbprint = sha256Hex(*crypt32, *certificate);
  if (thumbprint.empty()) return false;
  for (const std::wstring& signer : signers) {
    if (thumbprint == lowerCase(signer)) return true;
  }
  return false;
}

}  // namespace qfu::win32

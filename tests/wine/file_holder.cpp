// file_holder: keeps a file open for the end-to-end tests under wine, the way a program that
// reads it does: others may read it (and start it, when it is a program) but not write,
// rename or delete it, nor replace it.
//
//   file_holder FILE MS    opens FILE, prints `held`, holds it MS milliseconds, closes it
//
// Exit code 0 after the hold, 2 when FILE cannot be opened or the arguments are wrong. Run under
// another name, the program also stands for a program that is still running: its own file is
// held for as long as it runs.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_holder FILE MS\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "file_holder: cannot open the file, error %lu\n",
                 static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  CloseHandle(file);
  return 0;
}

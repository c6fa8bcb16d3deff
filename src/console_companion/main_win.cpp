// Velotrand.com: the console's way into Velotrand.exe. A console finds the .com
// before the .exe of the same name, and waits for it: this program starts
// Velotrand.exe from its own folder with the same arguments, relays what it
// writes on its standard output and error, and ends with its exit code.

#include <windows.h>

#include <string>

namespace {

constexpr DWORD kCannotStart = 1;
constexpr DWORD kDrainWait = 1000;  // ms for the last output after the program ended

// The arguments of this program's command line, as it was given, after the program's own name.
std::wstring ownArguments() {
  const std::wstring line = ::GetCommandLineW();
  std::size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }
  return line.substr(i);
}

std::wstring programBeside() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Velotrand.exe";
}

void writeAll(HANDLE to, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(to, data, size, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

// Copies UTF-8 text from `from` to `to` until the writer closes it: as characters to a
// console (so that «ñ» shows whatever its code page), as bytes to a file or pipe.
void relay(HANDLE from, HANDLE to) {
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(to, &mode) != 0;
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (!console) {
      writeAll(to, buffer, got);
      continue;
    }
    pending.append(buffer, got);
    // Only whole UTF-8 sequences are converted; a split one waits for its rest.
    std::size_t whole = pending.size();
    for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
      const auto c = static_cast<unsigned char>(pending[pending.size() - back]);
      if ((c & 0xC0) == 0xC0) {
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (back < need) whole = pending.size() - back;
        break;
      }
      if ((c & 0x80) == 0) break;
    }
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), text.data(), wide);
    DWORD written = 0;
    ::WriteConsoleW(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    pending.erase(0, whole);
  }
  ::CloseHandle(from);
}

struct Relay {
  HANDLE from;
  HANDLE to;
};

DWORD WINAPI relayThread(void* parameter) {
  const auto* relayed = static_cast<const Relay*>(parameter);
  relay(relayed->from, relayed->to);
  return 0;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;  // inherited by the program
};

bool openPipe(Pipe& pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) return false;
  return ::SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0) != 0;
}

void say(const wchar_t* text) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (!::WriteConsoleW(error, text, static_cast<DWORD>(::lstrlenW(text)), &written, nullptr)) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    writeAll(error, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
}

}  // namespace

int main() {
  Pipe output, error;
  if (!openPipe(output) || !openPipe(error)) {
    say(L"Velotrand.com: no se pudo preparar la salida de Velotrand.exe.\r\n");
    return kCannotStart;
  }
  const std::wstring program = programBeside();
  std::wstring command = L"\"" + program + L"\"" + ownArguments();

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nullptr;
  start.hStdOutput = output.write;
  start.hStdError = error.write;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process)) {
    const std::wstring text = L"Velotrand.com: no se pudo abrir " + program + L" (error " +
                              std::to_wstring(::GetLastError()) + L"). Vuelva a instalar Velotrand.\r\n";
    say(text.c_str());
    return kCannotStart;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(output.write);
  ::CloseHandle(error.write);

  const Relay relays[] = {{output.read, ::GetStdHandle(STD_OUTPUT_HANDLE)},
                          {error.read, ::GetStdHandle(STD_ERROR_HANDLE)}};
  HANDLE threads[2] = {};
  for (int i = 0; i < 2; ++i) {
    threads[i] = ::CreateThread(nullptr, 0, relayThread, const_cast<Relay*>(&relays[i]), 0, nullptr);
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = kCannotStart;
  ::GetExitCodeProcess(process.hProcess, &code);
  // A program it started may still hold the pipes: the last output gets a moment, not forever.
  ::WaitForMultipleObjects(2, threads, TRUE, kDrainWait);
  ::ExitProcess(code);
}

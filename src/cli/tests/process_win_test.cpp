// The real zav-cli.exe as a Windows program starts it: arguments on the UTF-16
// command line, standard streams redirected to pipes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/bytes.h"
#include "testing/scratch_folder.h"
#include "version/version.h"

namespace {

namespace fs = std::filesystem;

// Starts the built zav-cli.exe as a child process and checks its exit code, its two output streams
// and the files it leaves. RunCli carries the process tests: it quotes the arguments into one
// command line, hands the child pipe ends as its standard streams, feeds the input and gathers
// what comes back in a Result. The fixture's tests lay out their files in a scratch folder and
// compare results with golden data or expected text. The two resource tests start no process: they
// read version, icon and manifest out of the program files.
struct Result {
  DWORD code = 0;
  std::string out, err;
};

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring Quote(const std::wstring& arg) {
  // Quoted even where no character needs it, so an empty argument still arrives, as "".
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote. There n of them become 2n + 1, the last
    // one escaping the quote: a\"b is written a\\\"b. Before any other character they stay as they
    // are, so C:\x is unchanged.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::string ReadAll(HANDLE pipe) {
  std::string data;
  char buffer[4096];
  // ReadFile fails once the pipe is empty and its last write handle is closed, which is the normal
  // end here. A write handle left open in this process would keep the loop waiting.
  for (DWORD n = 0; ::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0;)
    data.append(buffer, n);
  return data;
}

fs::path CliPath() {
  std::wstring self(MAX_PATH, L'\0');
  // The call returns the length without the terminator, so the resize cuts the buffer to the path
  // of the running test program.
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return fs::path(self).parent_path() / L"zav-cli.exe";
}

// The environment of this process without its locale (LANG, LANGUAGE, LC_*)
// and catalogue folder, with `locale` ("NAME=value" each) instead, as
// CreateProcessW takes it.
std::wstring EnvironmentWith(const std::vector<std::wstring>& locale) {
  std::wstring block;
  wchar_t* const strings = ::GetEnvironmentStringsW();
  // Each entry ends with a NUL and an empty entry ends the block, hence the step of length plus
  // one.
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose names begin
    // with an equals sign. From 0 their name would come out empty.
    const std::wstring name(text.substr(0, text.find(L'=', 1)));
    if (name == L"LANG" || name == L"LANGUAGE" || name.rfind(L"LC_", 0) == 0 ||
        name == L"ZAV_LOCALEDIR")
      continue;
    block.append(text).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(strings);
  for (const std::wstring& setting : locale) block.append(setting).push_back(L'\0');
  // This NUL follows the last entry's own and marks the end of the block.
  return block + L'\0';
}

// How zav-cli.exe is started: with a console of its own, without a window
// (as a program that starts it to read its output does), or without a console.
constexpr DWORD kOwnConsole = CREATE_NO_WINDOW;
constexpr DWORD kNoConsole = DETACHED_PROCESS;

// Runs zav-cli.exe with the arguments, standard input fed from `input`;
// where `locale` is given, in that locale (EnvironmentWith) and from
// `program`.
Result RunCli(const std::vector<std::wstring>& args, const std::string& input = {},
              const std::vector<std::wstring>* locale = nullptr,
              const fs::path& program = CliPath(), DWORD console = kOwnConsole) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  EXPECT_TRUE(::CreatePipe(&inRead, &inWrite, &inherit, 0));
  EXPECT_TRUE(::CreatePipe(&outRead, &outWrite, &inherit, 0));
  EXPECT_TRUE(::CreatePipe(&errRead, &errWrite, &inherit, 0));
  for (HANDLE ours : {inWrite, outRead, errRead})
    ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

  const fs::path& cli = program;
  std::wstring environment = locale != nullptr ? EnvironmentWith(*locale) : std::wstring();
  std::wstring commandLine = Quote(cli.native());
  for (const auto& arg : args) commandLine += L" " + Quote(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(
      cli.c_str(), commandLine.data(), nullptr, nullptr, TRUE, console | CREATE_UNICODE_ENVIRONMENT,
      locale != nullptr ? environment.data() : nullptr, nullptr, &startup, &process);
  EXPECT_TRUE(started) << ::GetLastError();
  for (HANDLE theirs : {inRead, outWrite, errWrite}) ::CloseHandle(theirs);

  Result result;
  std::thread errReader([&] { result.err = ReadAll(errRead); });
  DWORD written = 0;
  if (!input.empty())
    ::WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  ::CloseHandle(inWrite);
  result.out = ReadAll(outRead);
  errReader.join();
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  if (started) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &result.code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  return result;
}

// The code page in which a program reading zav-cli.exe's pipes takes its
// text: a new console's (the OEM code page) where it has one, else the ANSI
// code page.
UINT ReadersCodePage(DWORD console) {
  return console == kOwnConsole ? ::GetOEMCP() : ::GetACP();
}

// Text in one code page as the system converts it to another: what a reader
// in a code page shows (to UTF-8), or UTF-8 text in a reader's code page.
std::string Convert(std::string_view text, UINT from, UINT to) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      ::MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            static_cast<int>(wide.size()))));
  std::string converted(4 * wide.size(), '\0');
  converted.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(to, 0, wide.data(), static_cast<int>(wide.size()), converted.data(),
                            static_cast<int>(converted.size()), nullptr, nullptr)));
  return converted;
}

class WindowsProcessTest : public zav::test::ScratchFolder {
 protected:
  // char8_t makes the path convert from UTF-8 whatever the system's code page is.
  std::wstring P(const char8_t* name) const { return (folder() / fs::path(name)).native(); }
  static std::string Golden(const std::string& name) { return TestData(name); }
};

TEST_F(WindowsProcessTest, ArgumentsComeFromTheUtf16CommandLine) {
  Put(P(u8"pw"), "秘密のﾊﾟｽﾜｰﾄﾞ\r\n");
  Put(P(u8"日本語 の文書.txt"), Golden("japanese.txt"));
  Result r = RunCli({L"encrypt", L"--password-file", P(u8"pw"), P(u8"日本語 の文書.txt")});
  ASSERT_EQ(0u, r.code) << r.err;
  EXPECT_BYTES_EQ(Golden("japanese.txt.zav"), Get(P(u8"日本語 の文書.txt.zav")));

  r = RunCli({L"decrypt", L"--password-file=" + P(u8"pw"), L"-o", P(u8"出力\\戻した.txt"),
              P(u8"日本語 の文書.txt.zav")});
  EXPECT_EQ(1u, r.code);  // no such folder
  fs::create_directories(folder() / fs::path(u8"出力"));
  r = RunCli({L"decrypt", L"--password-file=" + P(u8"pw"), L"-o", P(u8"出力\\戻した.txt"),
              P(u8"日本語 の文書.txt.zav")});
  ASSERT_EQ(0u, r.code) << r.err;
  EXPECT_BYTES_EQ(Golden("japanese.txt"), Get(P(u8"出力\\戻した.txt")));
  EXPECT_EQ("", r.out + r.err);
}

// Through a pipe or into a file, the text comes in the code page that the
// program reading it expects, with CR LF line ends. The characters of a name
// that the code page has no code of its own for are shown escaped, so that
// the name is still told from others; other text is as the system converts
// it.
TEST_F(WindowsProcessTest, RedirectedStreamsGetTheCodePageOfTheirReader) {
  const std::vector<std::wstring> english = {L"LANGUAGE=C"};
  Put(P(u8"pw"), "x\n");
  // The folder's own name is the same in every code page of the table.
  const std::string folderShown = reinterpret_cast<const char*>(folder().u8string().c_str());
  ASSERT_TRUE(std::all_of(folderShown.begin(), folderShown.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  })) << folderShown;
  const struct {
    UINT codePage;
    std::string name;  // "é€日ｱ" as shown
  } known[] = {
      {932, "\\u{00e9}\\u{20ac}\x93\xfa\xb1"},
      {1252, "\xe9\x80\\u{65e5}\\u{ff71}"},
      {437, "\x82\\u{20ac}\\u{65e5}\\u{ff71}"},
      {850, "\x82\\u{20ac}\\u{65e5}\\u{ff71}"},
  };
  for (const DWORD console : {kOwnConsole, kNoConsole}) {
    const UINT codePage = ReadersCodePage(console);
    const auto row = std::find_if(std::begin(known), std::end(known),
                                  [&](const auto& k) { return k.codePage == codePage; });
    if (row == std::end(known)) {
      ADD_FAILURE() << "no known answers for code page " << codePage;
      continue;
    }
    SCOPED_TRACE(codePage);
    Result r = RunCli({L"--version"}, {}, &english, CliPath(), console);
    EXPECT_EQ(0u, r.code);
    EXPECT_EQ("zav-cli " + std::string(zav::version::kText) + "\r\n", r.out);

    r = RunCli({L"decrypt", L"--password-file", P(u8"pw"), P(u8"é€日ｱ.zav")}, {}, &english,
               CliPath(), console);
    EXPECT_EQ(1u, r.code);
    EXPECT_EQ(0u,
              r.err.rfind("zav-cli: " + folderShown + "\\" + row->name + ".zav: cannot open: ", 0))
        << r.err;
    EXPECT_EQ("\r\n", r.err.substr(r.err.size() - 2)) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;

    // An argument quoted in a refusal is shown the same way.
    r = RunCli({L"frobnicate-日"}, {}, &english, CliPath(), console);
    EXPECT_EQ(2u, r.code);
    const std::string shown = codePage == 932 ? "frobnicate-\x93\xfa" : "frobnicate-\\u{65e5}";
    EXPECT_EQ("zav-cli: unknown command '" + shown + "'\r\nTry 'zav-cli --help'.\r\n", r.err);
  }
}

TEST_F(WindowsProcessTest, NoConsoleAndNoPasswordFileIsAUsageError) {
  Put(P(u8"note"), "private");
  // The input offers a line that could pass for a password. It must not be taken, since no option
  // asks for standard input.
  const Result r = RunCli({L"encrypt", P(u8"note")}, "typed\n");
  EXPECT_EQ(2u, r.code);
  EXPECT_NE(std::string::npos, r.err.find("--password-file")) << r.err;
  EXPECT_FALSE(fs::exists(P(u8"note.zav")));
}

TEST_F(WindowsProcessTest, PasswordFromAPipe) {
  Put(P(u8"ascii.txt.zav"), Golden("ascii.txt.zav"));
  Result r = RunCli({L"decrypt", L"--password-file", L"-", P(u8"ascii.txt.zav")}, "wrong\r\n");
  EXPECT_EQ(3u, r.code);
  r = RunCli({L"decrypt", L"--password-file", L"-", P(u8"ascii.txt.zav")},
             "correct horse\r\nnext line");
  ASSERT_EQ(0u, r.code) << r.err;
  EXPECT_BYTES_EQ(Golden("ascii.txt"), Get(P(u8"ascii.txt")));
}

// A read-only, hidden or system output that -f replaces stays so, as a
// replaced file keeps its permissions elsewhere; without -f it is refused
// and left alone.
TEST_F(WindowsProcessTest, ReplacedOutputKeepsItsAttributes) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  Put(P(u8"pw"), "correct horse\n");
  Put(P(u8"ascii.txt"), Golden("ascii.txt"));
  const std::wstring output = P(u8"ascii.txt.zav");
  // Wine keeps the hidden and system attributes in extended attributes,
  // which not every file system under it has.
  Put(output, "old");
  ::SetFileAttributesW(output.c_str(), kKept);
  if ((::GetFileAttributesW(output.c_str()) & kKept) != kKept) {
    GTEST_SKIP() << "the file system holds no hidden or system files";
  }
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(attributes);
    ::SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
    Put(output, "old");
    ASSERT_TRUE(::SetFileAttributesW(output.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE));
    Result r = RunCli({L"encrypt", L"--password-file", P(u8"pw"), P(u8"ascii.txt")});
    EXPECT_EQ(1u, r.code);
    EXPECT_NE(std::string::npos, r.err.find("already exists")) << r.err;
    EXPECT_BYTES_EQ("old", Get(output));
    EXPECT_EQ(attributes, ::GetFileAttributesW(output.c_str()) & kKept);

    r = RunCli({L"encrypt", L"-f", L"--password-file", P(u8"pw"), P(u8"ascii.txt")});
    EXPECT_EQ(0u, r.code) << r.err;
    EXPECT_BYTES_EQ(Golden("ascii.txt.zav"), Get(output));
    EXPECT_EQ(attributes, ::GetFileAttributesW(output.c_str()) & kKept);
    EXPECT_EQ(3, std::distance(fs::directory_iterator(folder()), {}));  // no temporary file
  }
  // Several sources in one call, flushed on threads of their own before
  // their renames: each output keeps its own.
  const std::pair<const char8_t*, DWORD> outputs[] = {
      {u8"ascii.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {u8"second.txt", 0},
      {u8"third.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM}};
  std::vector<std::wstring> args{L"encrypt", L"-f", L"--password-file", P(u8"pw")};
  for (const auto& [name, attributes] : outputs) {
    const std::wstring zav = P(name) + L".zav";
    Put(P(name), Golden("ascii.txt"));
    ::SetFileAttributesW(zav.c_str(), FILE_ATTRIBUTE_NORMAL);
    Put(zav, "old");
    ASSERT_TRUE(::SetFileAttributesW(zav.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE));
    args.push_back(P(name));
  }
  const Result r = RunCli(args);
  EXPECT_EQ(0u, r.code) << r.err;
  for (const auto& [name, attributes] : outputs) {
    const std::wstring zav = P(name) + L".zav";
    const std::string shown(reinterpret_cast<const char*>(name));
    EXPECT_TRUE(Golden("ascii.txt.zav") == Get(zav)) << shown;
    EXPECT_EQ(attributes, ::GetFileAttributesW(zav.c_str()) & kKept) << shown;
    ::SetFileAttributesW(zav.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(7, std::distance(fs::directory_iterator(folder()), {}));  // no temporary file
}

// Beside its catalogue (locale\ja\LC_MESSAGES, as in the zip and the
// installed folder), zav-cli.exe speaks the user's interface language, or
// what LANGUAGE and the locale variables ask for as gettext reads them;
// English without a catalogue, or with a damaged one. The suite runs this
// under a Japanese and an English interface.
TEST_F(WindowsProcessTest, SpeaksTheLanguageOfTheUser) {
  const fs::path program = folder() / L"zav-cli.exe";
  fs::copy_file(CliPath(), program);
  const fs::path catalogues = folder() / L"locale" / L"ja" / L"LC_MESSAGES";
  fs::create_directories(catalogues);
  const std::string catalogue =
      Get(fs::path(ZAV_LOCALE_BUILD_DIR) / "ja" / "LC_MESSAGES" / "zav-cli.mo");
  Put(catalogues / L"zav-cli.mo", catalogue);
  const bool japaneseInterface = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;

  const UINT codePage = ReadersCodePage(kOwnConsole);
  const auto shown = [&](std::string_view text) {
    return Convert(Convert(text, CP_UTF8, codePage), codePage, CP_UTF8);
  };
  const std::string japanese[] = {shown("使い方: zav-cli encrypt [options] SOURCE..."),
                                  shown("zav-cli: 不明なコマンド 'frobnicate'\r\n"
                                        "詳しくは 'zav-cli --help' を実行してください。\r\n")};
  const std::string english[] = {
      "Usage: zav-cli encrypt [options] SOURCE...",
      "zav-cli: unknown command 'frobnicate'\r\nTry 'zav-cli --help'.\r\n"};
  const auto speaks = [&](const std::vector<std::wstring>& locale) {
    const Result help = RunCli({L"--help"}, {}, &locale, program);
    const Result refused = RunCli({L"frobnicate"}, {}, &locale, program);
    EXPECT_EQ(0u, help.code);
    EXPECT_EQ(2u, refused.code);
    // As the program reading the pipes shows them; Japanese only where its
    // code page holds it.
    const std::string out = Convert(help.out, codePage, CP_UTF8);
    const std::string err = Convert(refused.err, codePage, CP_UTF8);
    const std::string said[] = {out.substr(0, out.find("\r\n")), err};
    if (std::equal(std::begin(said), std::end(said), std::begin(japanese))) return "ja";
    if (std::equal(std::begin(said), std::end(said), std::begin(english))) return "en";
    ADD_FAILURE() << help.out << refused.err;
    return "?";
  };
  const struct {
    std::vector<std::wstring> locale;
    bool japanese;
  } cases[] = {
      {{}, japaneseInterface},
      {{L"LANGUAGE=ja"}, true},
      {{L"LANG=ja_JP.UTF-8"}, true},
      {{L"LC_MESSAGES=ja_JP"}, true},
      {{L"LC_ALL=en_US.UTF-8", L"LANG=ja_JP.UTF-8"}, false},
      {{L"LANGUAGE=C"}, false},
      {{L"LC_ALL=C"}, false},
      {{L"LC_ALL=C", L"LANGUAGE=ja"}, false},
      {{L"LANGUAGE=fr:ja"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.japanese ? "ja" : "en", speaks(c.locale)) << ::testing::PrintToString(c.locale);
  }
  // A damaged or truncated catalogue is passed over.
  for (const std::size_t length : {catalogue.size() / 2, std::size_t{20}, std::size_t{0}}) {
    Put(catalogues / L"zav-cli.mo", catalogue.substr(0, length));
    EXPECT_STREQ("en", speaks({L"LANGUAGE=ja"})) << length;
  }
  fs::remove_all(folder() / L"locale");
  EXPECT_STREQ("en", speaks({L"LANGUAGE=ja"}));
}

// What Explorer shows in the file's properties, and its icon.
TEST(WindowsResources, VersionInformationAndIcon) {
  const fs::path cli = CliPath();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(cli.c_str(), &ignored);
  ASSERT_NE(0u, size);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(cli.c_str(), 0, size, info.data()));
  void* value = nullptr;
  UINT length = 0;
  // The root block holds the fixed version numbers. `value` points into `info`, which must outlive
  // it.
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const auto part = [](int n) { return static_cast<DWORD>(n); };
  // Each DWORD packs two 16-bit parts: 1.2.3 is 0x00010002 and 0x00030000, the fourth part being
  // 0.
  EXPECT_EQ(std::vector<DWORD>({part(zav::version::kMajor), part(zav::version::kMinor),
                                part(zav::version::kPatch), 0}),
            std::vector<DWORD>({HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)}));
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    ASSERT_TRUE(::VerQueryValueW(info.data(), key.c_str(), &value, &length));
    const std::string text = zav::version::kText;
    // Widening byte by byte is right for ASCII version text only.
    EXPECT_EQ(std::wstring(text.begin(), text.end()), static_cast<const wchar_t*>(value));
  }

  // Mapped as data, so none of the program's code runs.
  const HMODULE image = ::LoadLibraryExW(cli.c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(nullptr, image);
  for (const int pixels : {16, 32, 256}) {
    const HANDLE icon = ::LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, pixels, pixels, 0);
    EXPECT_NE(nullptr, icon) << pixels;
    if (icon != nullptr) ::DestroyIcon(static_cast<HICON>(icon));
  }
  ::FreeLibrary(image);
}

// Both programs ask for paths longer than 260 characters, which Windows
// then allows where its policy does.
TEST(WindowsResources, ProgramsAreLongPathAware) {
  std::vector<fs::path> programs{CliPath()};
#ifdef ZAV_WINDOW_EXE
  std::wstring window = L"Z:" ZAV_WINDOW_EXE;
  std::replace(window.begin(), window.end(), L'/', L'\\');
  programs.push_back(window);
#endif
  for (const fs::path& program : programs) {
    const HMODULE image = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, image) << program;
    const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(nullptr, found) << program;
    const HGLOBAL loaded = ::LoadResource(image, found);
    const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                               ::SizeofResource(image, found));
    EXPECT_NE(std::string::npos, manifest.find("<longPathAware")) << program;
    EXPECT_NE(std::string::npos, manifest.find(">true</longPathAware>")) << program;
    ::FreeLibrary(image);
  }
}

}  // namespace

// A run of zav.exe is never doubled, cut short or frozen, and the program
// lets the user go when nothing is at stake: a drop is refused at every
// moment of a run; a close, the end of the session and a quit are refused
// during its read, its pass and its write, while the run goes on to write
// the very bytes it would have written alone, and end the program during
// its Save dialog, its password dialog and its last message, with nothing
// written but what was done, the source untouched and no temporary file
// left; and on a slow file system (with_slow_fs.sh) the window answers
// throughout its long read and write.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/win32/tests/main_window_test.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/frm_progress.h"
#include "dialogs/win32/tests/user.h"
#include "digest/md5.h"
#include "format/stream.h"
#include "runs/runs.h"
#include "testing/bytes.h"

namespace zav::win32::test {
namespace {

using namespace std::chrono_literals;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

// The protected file for these bytes and the password, by the format's
// streaming writer.
std::string Protected(const std::string& plain, std::u16string_view password) {
  struct Source : format::ByteSource {
    std::string_view rest;
    std::int64_t Read(std::span<std::uint8_t> buffer) override {
      const std::size_t n = std::min(buffer.size(), rest.size());
      std::memcpy(buffer.data(), rest.data(), n);
      rest.remove_prefix(n);
      return static_cast<std::int64_t>(n);
    }
  } source;
  source.rest = plain;
  struct Sink : format::ByteSink {
    std::string bytes;
    bool Write(std::span<const std::uint8_t> b) override {
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
      return true;
    }
  } sink;
  format::WriteProtected(source, plain.size(), sink, KeyText(password));
  return sink.bytes;
}

enum Moment { kRead, kSaveDialog, kPasswordDialog, kPass, kWrite, kMessage };
enum Interference { kDrop, kClose, kLogout, kQuit, kDestroy };

// The interference, done on the thread of the windows inside whichever
// message loop takes the marker message from its queue: a dialog's, or a
// yield of the run. Hooks find the moments of the pass and the write.
struct Desktop {
  static inline Desktop* current = nullptr;
  Interference what{};
  Moment when{};
  bool ends = false;  // the interference is to end the program
  frmMain* window = nullptr;
  HWND main = nullptr;
  std::wstring other;
  UINT marker = ::RegisterWindowMessageW(L"ZavTestInterfere");
  int done = 0;
  int asExpected = 0;
  // Whether the end of the session was held with the reason meanwhile.
  std::optional<bool> blockReason;
  bool passShown = false, passOver = false;
  HHOOK messages = nullptr, creations = nullptr, calls = nullptr;

  Desktop() {
    current = this;
    const DWORD thread = ::GetCurrentThreadId();
    messages = ::SetWindowsHookExW(WH_GETMESSAGE, &OnMessage, nullptr, thread);
    creations = ::SetWindowsHookExW(WH_CBT, &OnCreation, nullptr, thread);
    calls = ::SetWindowsHookExW(WH_CALLWNDPROC, &OnCall, nullptr, thread);
  }
  ~Desktop() {
    ::UnhookWindowsHookEx(messages);
    ::UnhookWindowsHookEx(creations);
    ::UnhookWindowsHookEx(calls);
    current = nullptr;
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  void Post(WPARAM rounds) { ::PostThreadMessageW(::GetCurrentThreadId(), marker, rounds, 0); }

  void Interfere() {
    ++done;
    // (wine has no ShutdownBlockReasonQuery to ask the system with)
    blockReason = window->ShutdownBlockReason() == W(app::text::kRunUnderWay);
    switch (what) {
      case kDrop:
        ::PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({other})), 0);
        ++asExpected;  // judged by what follows: no second run
        break;
      case kClose:
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        ++asExpected;  // judged by the window, which stays or goes
        break;
      case kLogout:
        // Asked, then, where nothing refused it, ended.
        if (::SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) ==
            (ends ? TRUE : FALSE)) {
          ++asExpected;
        }
        if (ends) ::SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        break;
      case kQuit:
        ::PostQuitMessage(0);
        ++asExpected;  // judged by the run, which ends as it would have, or ends now
        break;
      case kDestroy:
        // What wine passes on when another X client destroys the window.
        ::DestroyWindow(main);
        ++asExpected;
        break;
    }
  }

  static LRESULT CALLBACK OnMessage(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    Desktop* self = current;
    if (code == HC_ACTION && wParam == PM_REMOVE && self != nullptr &&
        message->message == self->marker && message->hwnd == nullptr) {
      // The pass: once more round, so that the interference comes in one of
      // the pass's own yields rather than the run's before it.
      if (message->wParam > 0) {
        self->Post(message->wParam - 1);
      } else {
        self->Interfere();
      }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static LRESULT CALLBACK OnCreation(int code, WPARAM wParam, LPARAM lParam) {
    Desktop* self = current;
    if (code == HCBT_CREATEWND && self != nullptr) {
      const LPCWSTR name = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
      if (!IS_INTRESOURCE(name) && std::wstring_view(name) == frmProgress::kClassName) {
        self->passShown = true;
        if (self->when == kPass) self->Post(1);
      }
    }
    if (code == HCBT_DESTROYWND && self != nullptr && self->passShown) {
      wchar_t name[64] = {};
      ::GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64);
      if (std::wstring_view(name) == frmProgress::kClassName) self->passOver = true;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }

  // The read and the write: the main window is disabled before the Save
  // dialog, and once the pass is over.
  static LRESULT CALLBACK OnCall(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    Desktop* self = current;
    if (code == HC_ACTION && self != nullptr && self->done == 0 && call->hwnd == self->main &&
        call->message == WM_ENABLE && call->wParam == FALSE &&
        ((self->when == kWrite && self->passOver) || (self->when == kRead && !self->passShown))) {
      self->Post(0);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
};

// The visible windows of the thread that runs the forms, of this class and title.
int Count(User& user, std::wstring_view className, std::wstring_view title = {}) {
  int count = 0;
  user.Find([&](HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (std::wstring_view(name) == className && (title.empty() || User::Text(window) == title)) {
      ++count;
    }
    return false;
  });
  return count;
}

using GuardTest = MainWindowTest;

TEST_F(GuardTest, EveryInterferenceDuringARunIsRefusedOrLetsTheUserGo) {
  // Two pieces to read and to write, so that both yield between them.
  const std::string plain = Pattern((4 << 20) + 4099);
  Write(P(L"source.bin"), plain);
  Write(P(L"other.txt"), "another file");
  const std::string expected = Protected(plain, u"pw");
  const char* moments[] = {"the read", "the Save dialog", "the password dialog",
                           "the pass", "the write",       "the completion message"};
  const char* interferences[] = {"a drop", "a close", "a logout", "a quit"};
  for (int moment = kRead; moment <= kMessage; ++moment) {
    for (int interference = kDrop; interference <= kQuit; ++interference) {
      const std::string row =
          std::string(interferences[interference]) + " during " + moments[moment];
      SCOPED_TRACE(row);
      // Data is at stake while a file is read or written and while the pass
      // runs; a drop is refused throughout.
      const bool atStake = moment == kRead || moment == kPass || moment == kWrite;
      const bool ends = !atStake && interference != kDrop;
      std::filesystem::remove(P(L"source.bin.zav"));
      // A window of its own for each row, since some end the program.
      window_.reset();
      unloads_ = 0;
      window_ = std::make_unique<frmMain>();
      window_->onUnload = [this] { ++unloads_; };
      window_->Load();
      const HWND main = Main();
      Desktop desktop;
      desktop.what = static_cast<Interference>(interference);
      desktop.when = static_cast<Moment>(moment);
      desktop.ends = ends;
      desktop.window = window_.get();
      desktop.main = main;
      desktop.other = P(L"other.txt");
      const DWORD uiThread = ::GetCurrentThreadId();
      int saveDialogs = 0, passwordDialogs = 0;
      ShownBox box;
      // The interference, in the loop of the window that waits, which goes
      // when it ends the program.
      const auto interfere = [&](HWND waiting) {
        ::PostThreadMessageW(uiThread, desktop.marker, 0, 0);
        User::Settle(waiting);
        if (ends) return true;
        User::Settle(waiting);
        return false;
      };
      Drive(
          [&](User& user) {
            const std::wstring saveTitle = W(runs::text::kSaveTitle);
            const HWND save = user.Window(L"#32770", saveTitle);
            saveDialogs = Count(user, L"#32770", saveTitle);
            if (moment == kSaveDialog && interfere(save)) return user.Gone(save);
            user.Save(P(L"source.bin.zav").wstring());
            const HWND password = user.Window(frmPassword::kClassName);
            passwordDialogs = Count(user, frmPassword::kClassName);
            if (moment == kPasswordDialog && interfere(password)) return user.Gone(password);
            user.Password(L"pw", true);
            if (moment == kMessage) {
              const HWND message = user.Window(L"#32770", W("ZAV"));
              if (interfere(message)) return user.Gone(message);
            }
            box = user.Answer();
            // Nothing else comes: no second run's Save dialog.
            User::Settle(main);
            EXPECT_EQ(nullptr, user.FindSaveDialog()) << row;
          },
          [&] {
            ::PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({P(L"source.bin")})),
                           0);
          });
      EXPECT_EQ(1, desktop.done) << row;
      EXPECT_EQ(1, desktop.asExpected) << row;
      // Held with its reason exactly while data is at stake.
      EXPECT_EQ(atStake, desktop.blockReason) << row;
      EXPECT_EQ(1, saveDialogs) << row;
      EXPECT_EQ(moment == kSaveDialog && ends ? 0 : 1, passwordDialogs) << row;
      EXPECT_FALSE(window_->Running()) << row;
      // A quit that ended a dialog's loop is no longer wanted.
      MSG quit;
      const bool quitLeft = ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
      EXPECT_EQ(ends && interference == kQuit, quitLeft) << row;
      EXPECT_BYTES_EQ(plain, Read(P(L"source.bin"))) << row;
      if (ends) {
        // The program ends once the run has returned; the run ends as if
        // the dialog that waited had been cancelled. The completion
        // message waited after the file was written, which stays.
        EXPECT_EQ(1, unloads_) << row;
        EXPECT_FALSE(::IsWindow(main)) << row;
        EXPECT_EQ(std::wstring(), box.text) << row;
        if (moment == kMessage) {
          EXPECT_BYTES_EQ(expected, Read(P(L"source.bin.zav"))) << row;
          EXPECT_EQ((std::vector<std::wstring>{L"other.txt", L"source.bin", L"source.bin.zav"}),
                    Names(dir_))
              << row;
        } else {
          EXPECT_EQ((std::vector<std::wstring>{L"other.txt", L"source.bin"}), Names(dir_)) << row;
        }
        continue;
      }
      EXPECT_EQ(W(runs::text::kEncrypted), box.text) << row;
      EXPECT_EQ(0, unloads_) << row;
      EXPECT_TRUE(::IsWindowVisible(main)) << row;
      EXPECT_BYTES_EQ(expected, Read(P(L"source.bin.zav"))) << row;
      EXPECT_EQ((std::vector<std::wstring>{L"other.txt", L"source.bin", L"source.bin.zav"}),
                Names(dir_))
          << row;
      // Idle again: the end of the session and a close are no longer refused.
      EXPECT_EQ(std::wstring(), window_->ShutdownBlockReason()) << row;
      EXPECT_EQ(TRUE, ::SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF)) << row;
      ::SendMessageW(main, WM_CLOSE, 0, 0);
      EXPECT_EQ(1, unloads_) << row;
    }
  }
}

// The main window destroyed by another program (only wine passes that on):
// when idle the program ends at once; during a run's dialog the dialog goes
// with its owner and the run ends as cancelled; during the pass the run
// goes on to write its file and show its message, owned by no window; the
// program ends after the run.
TEST_F(GuardTest, AWindowDestroyedByAnotherProgramEndsTheProgram) {
  ::DestroyWindow(Main());
  EXPECT_EQ(1, unloads_);
  EXPECT_FALSE(window_->Running());
  const std::string plain = Pattern(3 << 20);
  Write(P(L"source.bin"), plain);
  const char* moments[] = {"the Save dialog", "the password dialog", "the pass"};
  for (int moment = kSaveDialog; moment <= kPass; ++moment) {
    SCOPED_TRACE(moments[moment - kSaveDialog]);
    std::filesystem::remove(P(L"source.bin.zav"));
    window_.reset();
    unloads_ = 0;
    window_ = std::make_unique<frmMain>();
    // The program ends once the run has returned, not in the middle of it.
    bool endedDuringTheRun = false;
    window_->onUnload = [&] {
      ++unloads_;
      endedDuringTheRun = endedDuringTheRun || window_->Running();
    };
    window_->Load();
    const HWND main = Main();
    Desktop desktop;
    desktop.what = kDestroy;
    desktop.when = static_cast<Moment>(moment);
    desktop.window = window_.get();
    desktop.main = main;
    const DWORD uiThread = ::GetCurrentThreadId();
    ShownBox box;
    const auto destroy = [&](HWND waiting) {
      ::PostThreadMessageW(uiThread, desktop.marker, 0, 0);
      User::Settle(waiting);
    };
    Drive(
        [&](User& user) {
          const HWND save = user.Window(L"#32770", W(runs::text::kSaveTitle));
          if (moment == kSaveDialog) return destroy(save), user.Gone(save);
          user.Save(P(L"source.bin.zav").wstring());
          const HWND password = user.Window(frmPassword::kClassName);
          if (moment == kPasswordDialog) return destroy(password), user.Gone(password);
          user.Password(L"pw", true);
          box = user.Answer();
        },
        [&] {
          ::PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({P(L"source.bin")})),
                         0);
        });
    EXPECT_EQ(1, desktop.done);
    EXPECT_FALSE(::IsWindow(main));
    EXPECT_FALSE(window_->Running());
    EXPECT_EQ(1, unloads_);
    EXPECT_FALSE(endedDuringTheRun);
    if (moment == kPass) {
      EXPECT_EQ(W(runs::text::kEncrypted), box.text);
      EXPECT_EQ(nullptr, box.owner);
      EXPECT_BYTES_EQ(Protected(plain, u"pw"), Read(P(L"source.bin.zav")));
    } else {
      EXPECT_EQ((std::vector<std::wstring>{L"source.bin"}), Names(dir_));
    }
  }
}

// On a slow file system (ZAV_SLOW_FOLDER, from with_slow_fs.sh): the whole
// file read before the Save dialog and the write after the pass take
// seconds, and the window answers the system's WM_NULL within a second
// throughout, as Windows asks of a window it does not mark unresponsive.
TEST_F(GuardTest, AnswersThroughoutLongReadsAndWrites) {
  const char* slow = std::getenv("ZAV_SLOW_FOLDER");
  if (slow == nullptr) GTEST_SKIP() << "needs a slow file system (tests/desktop/with_slow_fs.sh)";
  std::wstring folder = L"Z:" + W(slow) + L"\\run" + std::to_wstring(::GetCurrentProcessId());
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  std::filesystem::create_directories(folder);
  const std::filesystem::path source = folder + L"\\source.bin";
  const std::filesystem::path target = folder + L"\\source.bin.zav";
  const std::string plain = Pattern(24 << 20);
  Write(source, plain);
  std::atomic<bool> running{true};
  std::atomic<int> asked{0}, late{0};
  std::thread pings([&] {
    while (running) {
      DWORD_PTR result = 0;
      ++asked;
      if (!::SendMessageTimeoutW(Main(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result)) ++late;
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  ShownBox box;
  Drive(
      [&](User& user) {
        user.Save(target.wstring());
        user.Password(L"pw", true);
        box = user.Answer();
      },
      [&] { window_->Route(source.wstring()); });
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  running = false;
  pings.join();
  std::printf("[ answers  ] %d of %d asked within 1 s, in %.1f s\n", asked - late, asked.load(),
              seconds.count());
  EXPECT_EQ(0, late);
  EXPECT_EQ(W(runs::text::kEncrypted), box.text);
  EXPECT_BYTES_EQ(Protected(plain, u"pw"), Read(target));
  // The file system was as slow as asked.
  EXPECT_GE(seconds.count(), 2.0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zav::win32::test

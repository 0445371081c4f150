// EncryptFile and DecryptFile of the window on one large file, through the
// real dialogs answered by a scripted user, timed against cp, cat and zav-cli
// of the same file in the same run; the steps of each run timed apart from
// the moments the windows come and go, and the peak memory of the process.
// Last, a wrong password on a larger protected file: the time from OK to the
// message.
//
//   QT_QPA_PLATFORM=offscreen gui_runs_bench [SIZE_MIB] [FOLDER] [WRONG_MIB]
//
// WRONG_MIB 0 leaves the wrong-password run out.
//
// Virtual machines that hand freed memory back to their host (free page
// reporting) make the first touch of such memory many times slower than that
// of memory freed a moment ago; which of the two a step gets depends on what
// ran before it. So before each timed step a child process touches and frees
// memory for the file twice over, and every step, cp's included, starts from
// the same state.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "app/qt/frm_main.h"
#include "app/qt/tests/answers.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"

namespace {

QElapsedTimer clock_;

double Now() {
  return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

// When each of the run's windows came and went.
class Timeline : public QObject {
 public:
  enum Window { kSave, kPassword, kProgress, kMessage };
  struct Moment {
    double at;
    Window window;
    bool shown;
  };
  std::vector<Moment> moments;

  Timeline() { qApp->installEventFilter(this); }
  ~Timeline() override { qApp->removeEventFilter(this); }

  // The time of the n-th (0-based) showing or hiding of a window.
  double At(Window window, bool shown, int n = 0) const {
    for (const Moment& m : moments) {
      if (m.window == window && m.shown == shown && n-- == 0) return m.at;
    }
    std::fprintf(stderr, "a window the run should have shown did not come\n");
    std::exit(1);
  }
  // How long the scripted user had a dialog on screen, for subtracting.
  double DialogTime() const {
    double total = 0;
    for (const Moment& m : moments) {
      if (m.window != kProgress) total += m.shown ? -m.at : m.at;
    }
    return total;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool show = event->type() == QEvent::Show;
    if (!show && event->type() != QEvent::Hide) return false;
    if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) return false;
    if (qobject_cast<QFileDialog*>(watched)) {
      moments.push_back({Now(), kSave, show});
    } else if (qobject_cast<zav::qt::frmPassword*>(watched)) {
      moments.push_back({Now(), kPassword, show});
    } else if (qobject_cast<zav::qt::frmProgress*>(watched)) {
      moments.push_back({Now(), kProgress, show});
    } else if (qobject_cast<QMessageBox*>(watched)) {
      moments.push_back({Now(), kMessage, show});
    }
    return false;
  }
};

std::size_t warmBytes = 0;

// Outside this process, so that its peak memory stays the runs' own.
void WarmMemory() {
  if (warmBytes == 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    void* memory =
        ::mmap(nullptr, warmBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      ::madvise(memory, warmBytes, MADV_HUGEPAGE);
      std::memset(memory, 1, warmBytes);
    }
    ::_exit(0);
  }
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
}

void Settle() {
  std::system("sync");
  WarmMemory();
}

double Seconds(const std::function<void()>& work) {
  Settle();
  const double start = Now();
  work();
  return Now() - start;
}

int Shell(const QByteArray& command) {
  return std::system(command.constData());
}

QByteArray Quoted(const QString& path) {
  return "'" + QFile::encodeName(path) + "'";
}

// Compares in pieces, so the comparison adds nothing to the peak memory.
bool SameContent(const QString& first, const QString& second) {
  QFile a(first), b(second);
  if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size()) {
    return false;
  }
  while (!a.atEnd()) {
    if (a.read(1 << 20) != b.read(1 << 20)) return false;
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long PeakMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void WriteRandom(QFile& out, qint64 mib, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (qint64 i = 0; i < mib; ++i) {
    for (int j = 0; j < block.size(); j += 8) {
      const auto r = random();
      std::memcpy(block.data() + j, &r, 8);
    }
    out.write(block);
  }
}

struct Figures {
  std::vector<double> total, read, pass, write;
  void Print(const char* name, double reference) const {
    const double t = Median(total);
    std::printf("  %-11s %6.2f s   %.2f x cp + sync (goal <= 1.5)\n", name, t, t / reference);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  clock_.start();
  const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 512;
  const QString parent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
  const qint64 wrongMib = argc > 3 ? std::atoll(argv[3]) : 1536;
  QTemporaryDir dir(parent + QStringLiteral("/zav-gui-bench.XXXXXX"));
  if (!dir.isValid()) return 1;
  const QString source = dir.filePath(QStringLiteral("source.bin"));
  const QString protectedFile = source + ".zav";
  const QString restored = source + ".out";
  const QString copy = source + ".cp";
  const QString passwordFile = dir.filePath(QStringLiteral("password"));
  {
    QFile out(source);
    if (!out.open(QIODevice::WriteOnly)) return 1;
    WriteRandom(out, mib, 1);
    QFile pw(passwordFile);
    if (!pw.open(QIODevice::WriteOnly)) return 1;
    pw.write("benchmark\n");
  }
  const long startPeak = PeakMib();
  warmBytes = static_cast<std::size_t>(2 * mib) << 20;

  zav::qt::frmMain window;
  window.Load();
  zav::qt::test::Answers user;
  Timeline timeline;
  const QByteArray cp = "cp " + Quoted(source) + " " + Quoted(copy);
  const QByteArray cpSync = cp + " && sync " + Quoted(copy);
  const QByteArray cat = "cat " + Quoted(source) + " >/dev/null";
  const QByteArray cli = QByteArray(ZAV_CLI) + " encrypt -q --password-file " +
                         Quoted(passwordFile) + " -o " + Quoted(copy) + " " + Quoted(source);

  constexpr int kRuns = 5;
  std::vector<double> tCp, tCpSync, tCat, tCli;
  Figures encrypt, decrypt;
  bool same = true;
  for (int run = 0; run < kRuns; ++run) {
    for (const QString& f : {protectedFile, restored, copy}) QFile::remove(f);
    tCp.push_back(Seconds([&] { Shell(cp); }));
    QFile::remove(copy);
    tCpSync.push_back(Seconds([&] { Shell(cpSync); }));
    QFile::remove(copy);
    tCat.push_back(Seconds([&] { Shell(cat); }));
    tCli.push_back(Seconds([&] { Shell(cli); }));
    QFile::remove(copy);

    // Drop, Save dialog, password twice, pass, write, completion message.
    user.passwords = {zav::qt::test::Type(QStringLiteral("benchmark"))};
    user.saveAs = {protectedFile};
    timeline.moments.clear();
    Settle();
    double start = Now();
    window.EncryptFile(source);
    double end = Now();
    if (std::getenv("ZAV_BENCH_TRACE")) {
      for (const auto& m : timeline.moments)
        std::fprintf(stderr, "  %.3f window %d %s\n", m.at - start, m.window,
                     m.shown ? "shown" : "hidden");
      std::fprintf(stderr, "  %.3f end\n", end - start);
    }
    encrypt.total.push_back(end - start - timeline.DialogTime());
    encrypt.read.push_back(timeline.At(Timeline::kSave, true) - start);
    encrypt.pass.push_back(timeline.At(Timeline::kProgress, false) -
                           timeline.At(Timeline::kProgress, true));
    encrypt.write.push_back(timeline.At(Timeline::kMessage, true) -
                            timeline.At(Timeline::kProgress, false));

    // Drop, password, check and read, pass, completion message, Save dialog, write.
    user.passwords = {zav::qt::test::Type(QStringLiteral("benchmark"))};
    user.saveAs = {restored};
    timeline.moments.clear();
    Settle();
    start = Now();
    window.DecryptFile(protectedFile);
    end = Now();
    decrypt.total.push_back(end - start - timeline.DialogTime());
    decrypt.read.push_back(timeline.At(Timeline::kProgress, true) -
                           timeline.At(Timeline::kPassword, false));
    decrypt.pass.push_back(timeline.At(Timeline::kProgress, false) -
                           timeline.At(Timeline::kProgress, true));
    decrypt.write.push_back(end - timeline.At(Timeline::kSave, false));
    same = same && SameContent(source, restored);
  }
  const long peak = PeakMib();
  if (!same || user.boxes.size() != 2 * kRuns) {
    std::fprintf(stderr, "the runs did not restore the file\n");
    return 1;
  }

  // A wrong password on a larger file: OK to "パスワードが不正です。". Only
  // the header and the check block matter for the answer; the payload is
  // filler of the right length.
  // What the Save dialog itself takes to come up: the same run on one byte.
  std::vector<double> dialogOnly;
  {
    const QString tiny = dir.filePath(QStringLiteral("tiny.bin"));
    QFile file(tiny);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write("x", 1);
    file.close();
    for (int run = 0; run < kRuns; ++run) {
      user.passwords = {zav::qt::test::Type(QStringLiteral("benchmark"))};
      user.saveAs = {tiny + ".zav"};
      timeline.moments.clear();
      const double start = Now();
      window.EncryptFile(tiny);
      dialogOnly.push_back(timeline.At(Timeline::kSave, true) - start);
      QFile::remove(tiny + ".zav");
    }
  }

  std::vector<double> wrong;
  if (wrongMib > 0) {
    for (const QString& f : {restored, copy}) QFile::remove(f);
    const QString large = dir.filePath(QStringLiteral("large.bin.zav"));
    {
      QFile in(protectedFile), out(large);
      if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return 1;
      out.write(in.read(36));
      WriteRandom(out, wrongMib, 2);
    }
    QFile::remove(protectedFile);
    for (int run = 0; run < 3; ++run) {
      Settle();
      user.passwords = {zav::qt::test::Type(QStringLiteral("wrong")), zav::qt::test::Cancel()};
      timeline.moments.clear();
      window.DecryptFile(large);
      wrong.push_back(timeline.At(Timeline::kMessage, true) -
                      timeline.At(Timeline::kPassword, false));
    }
    if (user.Texts().back() != QStringLiteral("パスワードが不正です。")) return 1;
  }

  const double cpSyncMedian = Median(tCpSync), catMedian = Median(tCat), cliMedian = Median(tCli);
  std::printf(
      "file: %lld MiB, %d runs each, medians; the runs and zav-cli flush their output\n"
      "to disk, cp does not, so cp + sync (the copy flushed too) is the reference.\n",
      mib, kRuns);
  std::printf("  cp          %6.2f s\n", Median(tCp));
  std::printf("  cp + sync   %6.2f s\n", cpSyncMedian);
  std::printf("  cat         %6.2f s   (the file read, to /dev/null)\n", catMedian);
  std::printf("  zav-cli     %6.2f s   (encrypt: read, pass, write and flush, streamed)\n",
              cliMedian);
  std::printf("runs, without the time their dialogs waited for the user:\n");
  encrypt.Print("EncryptFile", cpSyncMedian);
  decrypt.Print("DecryptFile", cpSyncMedian);
  std::printf("steps:\n");
  std::printf("  encryption: drop to Save dialog  %6.2f s   %.2f x cat (goal <= 1.5)\n",
              Median(encrypt.read), Median(encrypt.read) / catMedian);
  std::printf("              of which the dialog  %6.2f s   (the same for a 1-byte file)\n",
              Median(dialogOnly));
  std::printf("              the read alone       %6.2f s   %.2f x cat\n",
              Median(encrypt.read) - Median(dialogOnly),
              (Median(encrypt.read) - Median(dialogOnly)) / catMedian);
  std::printf("              pass                 %6.2f s\n", Median(encrypt.pass));
  std::printf("              write and flush      %6.2f s   %.2f x zav-cli (goal <= 1)\n",
              Median(encrypt.write), Median(encrypt.write) / cliMedian);
  std::printf("  decryption: OK to progress       %6.2f s   %.2f x cat\n", Median(decrypt.read),
              Median(decrypt.read) / catMedian);
  std::printf("              pass                 %6.2f s\n", Median(decrypt.pass));
  std::printf("              write and flush      %6.2f s   %.2f x zav-cli (goal <= 1)\n",
              Median(decrypt.write), Median(decrypt.write) / cliMedian);
  if (!wrong.empty()) {
    std::printf("  wrong password, %lld MiB file: OK to message %6.3f s (goal <= 0.2)\n", wrongMib,
                Median(wrong));
  }
  std::printf("peak memory: %ld MiB in all, %ld MiB above the start   (goal <= %lld MiB)\n", peak,
              peak - startPeak, mib + 64);
  return 0;
}

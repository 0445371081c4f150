// EncryptFile and DecryptFile of the window on one large file, the dialogs
// answered through the test seams, timed against cp of the same file in the
// same run; with the peak memory of the process.
//
//   QT_QPA_PLATFORM=offscreen gui_runs_bench [SIZE_MIB] [FOLDER]
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "app/frm_main.h"
#include "app/tests/answers.h"

namespace {

double Seconds(const std::function<void()>& work) {
  std::system("sync");
  QElapsedTimer timer;
  timer.start();
  work();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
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

long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 512;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
  const QString source = folder + "/zav-gui-bench.bin";
  const QString protectedFile = source + ".zav";
  const QString restored = source + ".out";
  const QString copy = source + ".cp";

  {
    QFile out(source);
    if (!out.open(QIODevice::WriteOnly)) return 1;
    std::mt19937_64 random(1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; ++i) {
      for (int j = 0; j < block.size(); j += 8) {
        const auto r = random();
        std::memcpy(block.data() + j, &r, 8);
      }
      out.write(block);
    }
  }
  const long baseline = PeakKib();

  zav::frmMain window;
  window.Load();
  zav::test::Answers user;
  const QByteArray copyCommand =
      "cp '" + QFile::encodeName(source) + "' '" + QFile::encodeName(copy) + "'";
  const QByteArray durableCopyCommand = copyCommand + " && sync '" + QFile::encodeName(copy) + "'";
  constexpr int kRuns = 5;
  std::vector<double> cp, durableCp, encrypt, decrypt;
  long encryptPeak = 0;
  bool same = true;
  for (int run = 0; run < kRuns; ++run) {
    for (const QString& f : {protectedFile, restored, copy}) QFile::remove(f);
    cp.push_back(Seconds([&] { std::system(copyCommand.constData()); }));
    QFile::remove(copy);
    durableCp.push_back(Seconds([&] { std::system(durableCopyCommand.constData()); }));
    user.passwords = {zav::test::Type(QStringLiteral("benchmark"))};
    window.dlgFileSave().SetNextAnswer({false, protectedFile});
    encrypt.push_back(Seconds([&] { window.EncryptFile(source); }));
    encryptPeak = std::max(encryptPeak, PeakKib() - baseline);
    user.passwords = {zav::test::Type(QStringLiteral("benchmark"))};
    window.dlgFileSave().SetNextAnswer({false, restored});
    decrypt.push_back(Seconds([&] { window.DecryptFile(protectedFile); }));
    same = same && SameContent(source, restored);
  }
  const long peak = PeakKib() - baseline;
  for (const QString& f : {source, protectedFile, restored, copy}) QFile::remove(f);
  if (!same || user.boxes.size() != 2 * kRuns) {
    std::fprintf(stderr, "the runs did not restore the file\n");
    return 1;
  }
  const double tCp = Median(cp), tDurable = Median(durableCp);
  const double tEncrypt = Median(encrypt), tDecrypt = Median(decrypt);
  std::printf(
      "file: %lld MiB, %d runs each, medians. The runs flush their output to disk; cp\n"
      "does not, so cp + sync (the copy flushed too) is shown beside it.\n",
      mib, kRuns);
  std::printf("  cp           %6.2f s\n", tCp);
  std::printf("  cp + sync    %6.2f s\n", tDurable);
  std::printf("  EncryptFile  %6.2f s   %.2f x cp (goal <= 2)   %.2f x cp + sync\n", tEncrypt,
              tEncrypt / tCp, tEncrypt / tDurable);
  std::printf("  DecryptFile  %6.2f s   %.2f x cp (goal <= 2)   %.2f x cp + sync\n", tDecrypt,
              tDecrypt / tCp, tDecrypt / tDurable);
  std::printf(
      "  peak memory above the start: %ld MiB while encrypting, %ld MiB in all"
      "   (goal <= %lld MiB)\n",
      encryptPeak / 1024, peak / 1024, mib + 64);
  return 0;
}

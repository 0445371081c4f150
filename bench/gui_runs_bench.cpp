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
#include <cstdio>
#include <cstdlib>
#include <random>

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
  const double cp = Seconds([&] {
    const QByteArray command =
        "cp '" + QFile::encodeName(source) + "' '" + QFile::encodeName(copy) + "'";
    std::system(command.constData());
  });
  user.passwords = {zav::test::Type(QStringLiteral("benchmark"))};
  window.dlgFileSave().SetNextAnswer({false, protectedFile});
  const double encrypt = Seconds([&] { window.EncryptFile(source); });
  const long encryptPeak = PeakKib() - baseline;
  user.passwords = {zav::test::Type(QStringLiteral("benchmark"))};
  window.dlgFileSave().SetNextAnswer({false, restored});
  const double decrypt = Seconds([&] { window.DecryptFile(protectedFile); });
  const long peak = PeakKib() - baseline;

  QFile a(source), b(restored);
  const bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
                    a.size() == b.size() && a.readAll() == b.readAll();
  for (const QString& f : {source, protectedFile, restored, copy}) QFile::remove(f);
  if (!same || user.boxes.size() != 2) {
    std::fprintf(stderr, "the runs did not restore the file\n");
    return 1;
  }
  std::printf("file: %lld MiB (the runs flush their output to disk; cp does not)\n", mib);
  std::printf("  cp           %6.2f s\n", cp);
  std::printf("  EncryptFile  %6.2f s   ratio to cp %.2f   (goal <= 2)\n", encrypt, encrypt / cp);
  std::printf("  DecryptFile  %6.2f s   ratio to cp %.2f   (goal <= 2)\n", decrypt, decrypt / cp);
  std::printf(
      "  peak memory above the start: %ld MiB while encrypting, %ld MiB in all"
      "   (goal <= %lld MiB)\n",
      encryptPeak / 1024, peak / 1024, mib + 64);
  return 0;
}

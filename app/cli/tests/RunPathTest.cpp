// No program built here searches the current directory for a library. An empty entry in
// a run path (RUNPATH or RPATH) makes the loader look in the folder the program was
// started from, before the system's folders: a library planted there would be loaded
// and run. This test reads the run path of every ELF file of the build tree, and starts
// the programs from a folder that holds a planted library under the names of the
// libraries they load (the USB adapter's libEasyUSB.so, which the port library loads by
// name, and Qt's libraries, which the programs need at start), with no library path set.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "core/testing/EngineFixture.h"

namespace burnix {
namespace {

bool IsElf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray(
                                                         "\x7f"
                                                         "ELF",
                                                         4);
}

// The run paths of an ELF file as readelf shows them ("[$ORIGIN/../lib]"), one per
// RUNPATH or RPATH entry of its dynamic section.
QStringList RunPaths(const QString& file) {
  const std::string command = std::string(BURNIX_READELF) + " -d '" + file.toStdString() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  QStringList paths;
  if (pipe == nullptr) return paths;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const QString text = QString::fromLocal8Bit(line);
    if (!text.contains(QStringLiteral("(RUNPATH)")) && !text.contains(QStringLiteral("(RPATH)")))
      continue;
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open >= 0 && close > open) paths << text.mid(open + 1, close - open - 1);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return paths;
}

// Whether a run path has an empty entry: the current directory to the loader.
bool HasEmptyEntry(const QString& runPath) {
  return runPath.split(QLatin1Char(':')).contains(QString());
}

TEST(RunPaths, TheRunPathTestFindsAnEmptyEntry) {
  EXPECT_TRUE(HasEmptyEntry(QStringLiteral("$ORIGIN/vendor:$ORIGIN:")));
  EXPECT_TRUE(HasEmptyEntry(QStringLiteral("$ORIGIN/../lib:::")));
  EXPECT_TRUE(HasEmptyEntry(QStringLiteral(":/usr/lib")));
  EXPECT_TRUE(HasEmptyEntry(QString()));
  EXPECT_FALSE(HasEmptyEntry(QStringLiteral("$ORIGIN/vendor:$ORIGIN")));
  EXPECT_FALSE(HasEmptyEntry(QStringLiteral("$ORIGIN/../lib////")));
}

TEST(RunPaths, NoFileOfTheBuildTreeHasAnEmptyEntry) {
  int elfFiles = 0;
  QStringList withRunPath;
  QDirIterator it(QStringLiteral(BURNIX_BUILD_DIR), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    // CMake's own probes of the compiler.
    if (file.contains(QStringLiteral("/CMakeFiles/"))) continue;
    if (!IsElf(file)) continue;
    ++elfFiles;
    for (const QString& runPath : RunPaths(file)) {
      withRunPath << file;
      EXPECT_FALSE(HasEmptyEntry(runPath))
          << file.toStdString() << ": [" << runPath.toStdString() << "]";
    }
  }
  // The deliverables are among the files read.
  EXPECT_GT(elfFiles, 10);
  for (const char* deliverable : {"/bin/burnix-cli", "/lib/libTarvix.so"}) {
    EXPECT_TRUE(withRunPath.contains(QStringLiteral(BURNIX_BUILD_DIR) + QLatin1String(deliverable)))
        << deliverable;
  }
}

class PlantedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureCoreApplication();
    ASSERT_TRUE(dir.isValid());
    work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    mark = dir.filePath(QStringLiteral("mark"));
    for (const char* name : {"libEasyUSB.so", "libDLPortIO.so", "libTarvix.so", "libQt6Core.so.6",
                             "libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6SerialPort.so.6"}) {
      ASSERT_TRUE(QFile::copy(QStringLiteral(BURNIX_PLANTED_LIBRARY),
                              work + QLatin1Char('/') + QLatin1String(name)))
          << name;
    }
  }

  struct Result {
    int exit = -1;
    QString out, err;
  };

  // A plain environment: no library path, the port library sandboxed, settings of its
  // own (and the sanitizers' options of a sanitizer build).
  QProcessEnvironment Plain() const {
    QProcessEnvironment env;
    const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (mine.contains(QLatin1String(name)))
        env.insert(QLatin1String(name), mine.value(QLatin1String(name)));
    }
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TARVIX_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("BURNIX_PLANTED_MARK"), mark);
    return env;
  }

  // Runs a program from the planted folder.
  Result Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(Plain());
    p.setWorkingDirectory(work);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    Result r;
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }

  QTemporaryDir dir;
  QString work;
  QString mark;
};

TEST_F(PlantedLibraryTest, TheProgramsStartedFromThatFolderNeverLoadIt) {
  const QString cli = QStringLiteral(BURNIX_BUILD_DIR "/bin/burnix-cli");
  Result r = Run(cli, {QStringLiteral("--help")});
  EXPECT_EQ(r.exit, 0) << r.err.toStdString();

  // The USB path: the port library looks for libEasyUSB.so and must not find the one here.
  r = Run(cli, {QStringLiteral("--port"), QStringLiteral("USB"), QStringLiteral("erase")});
  EXPECT_EQ(r.exit, 1) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("Library libEasyUSB.so not found!")))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(work)) << "the folder is named among those searched";

#ifdef BURNIX_WINDOW_PROGRAM
  r = Run(QStringLiteral(BURNIX_WINDOW_PROGRAM), {QStringLiteral("--version")});
  EXPECT_EQ(r.exit, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("Burnix "))) << r.out.toStdString();
#endif

  EXPECT_FALSE(QFile::exists(mark)) << "a program loaded the planted library";
}

// The same folder on the library path: the planted library is loaded, so the test above
// would notice it.
TEST_F(PlantedLibraryTest, OnTheLibraryPathItIsLoadedAndSaysSo) {
  QProcess p;
  QProcessEnvironment env = Plain();
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), work);
  // Only the USB adapter's name: the program itself starts with the real Qt.
  for (const char* name : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6",
                           "libQt6SerialPort.so.6", "libTarvix.so", "libDLPortIO.so"}) {
    QFile::remove(work + QLatin1Char('/') + QLatin1String(name));
  }
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(BURNIX_BUILD_DIR "/bin/burnix-cli"),
          {QStringLiteral("--port"), QStringLiteral("USB"), QStringLiteral("--no-detect"),
           QStringLiteral("erase")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_TRUE(QFile::exists(mark)) << p.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace burnix

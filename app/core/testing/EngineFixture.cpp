/*
 * Sets up what engine tests run on: one Qt application per process, an engine driven by the
 * fixture's clock, and helpers that write files and put them at the top of a recent-file list.
 */
#include "core/testing/EngineFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <memory>

namespace burnix::testing {

void EnsureCoreApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // QCoreApplication keeps references to argc and argv, so both must live as long as it does.
  static int argc = 1;
  static char name[] = "burnix-test";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
}

EngineFixture::EngineFixture() {
  // The clock is read at call time, so a test may change it midway; untouched, successive reads
  // give 1000, 1001, 1002.
  engine.clock.SetTickCount([this] { return clock(); });
}

QString WriteTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // ADD_FAILURE marks the test failed without ending it, so a path is still returned.
    ADD_FAILURE() << "cannot create " << path.toStdString();
    return path;
  }
  if (file.write(content) != content.size()) ADD_FAILURE() << "short write " << path.toStdString();
  return path;
}

QString EngineFixture::PathOf(const QString& name) const {
  return dir.filePath(name);
}

QString EngineFixture::WriteFile(const QString& name, const QByteArray& content) {
  return WriteTestFile(dir, name, content);
}

void EngineFixture::UseFile(char area, const QString& path) {
  UseRecentFile(engine, area, path);
}

void UseRecentFile(Engine& engine, char area, const QString& path) {
  const int index = AreaIndex(area);
  QStringList& list = engine.RecentFiles[static_cast<size_t>(index < 0 ? 0 : index)];
  // Removing first keeps the path in the list once: an older entry moves to index 0.
  list.removeAll(path);
  list.prepend(path);
}

}  // namespace burnix::testing

// main() of the journal's database tests: a QCoreApplication (Qt SQL loads its drivers
// through it), and the child-process modes of JournalChildren.h.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string_view>

#include "JournalChildren.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "--journal-child") {
    return burnix::testing::RunJournalChild(QCoreApplication::arguments().mid(2));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

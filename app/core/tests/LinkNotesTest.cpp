// What the libraries said about the link, kept for the message log: once per text, the
// adapter library's notes dropped when the adapter answers, and the texts as log lines.
#include <gtest/gtest.h>

#include "core/LinkNotes.h"

namespace burnix {
namespace {

TEST(LinkNotes, EachTextIsKeptOnceInTheOrderItCame) {
  LinkNotes notes;
  EXPECT_TRUE(notes.Empty());
  notes.Add(NoteSource::PortLibrary, QStringLiteral("Library libEasyUSB.so not found!"));
  notes.Add(NoteSource::Adapter, QStringLiteral("libEasyUSB: cannot open /dev/i2c-9."));
  notes.Add(NoteSource::PortLibrary, QStringLiteral("Library libEasyUSB.so not found!"));
  notes.Add(NoteSource::Adapter, QStringLiteral("  libEasyUSB: cannot open /dev/i2c-9.\n"));
  notes.Add(NoteSource::Adapter, QStringLiteral(" \r\n "));
  EXPECT_EQ(notes.Lines(), (QStringList{"Library libEasyUSB.so not found!",
                                        "libEasyUSB: cannot open /dev/i2c-9."}));

  // The adapter answered its check: what its library said no longer holds; the port
  // library's note stays until the adapter is configured again.
  notes.AdapterAnswered();
  EXPECT_EQ(notes.Lines(), QStringList{"Library libEasyUSB.so not found!"});
  notes.Clear();
  EXPECT_TRUE(notes.Empty());
  EXPECT_TRUE(notes.Lines().isEmpty());
}

TEST(LinkNotes, TextsBecomeLogLines) {
  struct Case {
    const char* name;
    QString text;
    QStringList lines;
  };
  const QString longWord = QStringLiteral("/a") + QString(80, QLatin1Char('b'));
  const Case cases[] = {
      {"line ends of every kind, blank lines and trailing blanks dropped",
       QStringLiteral("first  \r\nsecond\n\nthird\r"),
       {"first", "second", "third"}},
      {"an indented command keeps its indent",
       QStringLiteral("Load it with:\r\n    sudo burnix-cli install-driver"),
       {"Load it with:", "    sudo burnix-cli install-driver"}},
      {"a long line wraps at blanks, the continuation indented by two",
       QStringLiteral("libEasyUSB: no permission to open /dev/i2c-7 (\"CP2112 SMBus Bridge on "
                      "hidraw0\") (Permission denied). The group \"i2c\" grants it."),
       {"libEasyUSB: no permission to open /dev/i2c-7 (\"CP2112 SMBus Bridge",
        "  on hidraw0\") (Permission denied). The group \"i2c\" grants it."}},
      {"an indented long line keeps its indent on the continuation",
       QStringLiteral("  /dev/i2c-3  \"i915 gmbus dpb\"  on USB  and a good deal more text to "
                      "wrap here"),
       {"  /dev/i2c-3  \"i915 gmbus dpb\"  on USB  and a good deal more text to", "    wrap here"}},
      {"a word longer than the width stays whole",
       QStringLiteral("see ") + longWord + " now",
       {"see", "  " + longWord, "  now"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList lines = NoteLines(c.text);
    EXPECT_EQ(lines, c.lines);
    for (const QString& line : lines) {
      if (!line.contains(longWord)) {
        EXPECT_LE(line.size(), LinkNotes::kLineWidth) << line.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace burnix

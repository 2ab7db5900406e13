// Why the link of the current path may not work, as the libraries behind it explained it:
// the port library's messages (its message boxes) and the USB adapter library's own
// messages. The libraries say each cause when they meet it, usually while the adapter is
// configured, long before a run; the notes keep what they said so that the run whose
// adapter or target check fails can write it into the message log under its explanation
// lines, where the window, --log and --report all see it.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace burnix {

enum class NoteSource {
  PortLibrary,  // the port library (Tarvix): kept until the adapter is configured again
  Adapter,      // the USB adapter's library: kept until the adapter answers its check
};

class LinkNotes {
 public:
  // Keeps a text, once: a text already kept is not kept again.
  void Add(NoteSource source, const QString& text);
  // The adapter is configured afresh: every note goes.
  void Clear() { notes_.clear(); }
  // The adapter answered its check: what its library said before no longer holds (it
  // says a new failure again).
  void AdapterAnswered();
  bool Empty() const { return notes_.empty(); }

  // Every note as message-log lines, in the order they came: each text split at its line
  // ends, and lines longer than kLineWidth wrapped at blanks, the continuation indented
  // by two blanks (a word longer than the width stays whole).
  QStringList Lines() const;

  static constexpr int kLineWidth = 68;

 private:
  struct Note {
    NoteSource source;
    QString text;
  };
  std::vector<Note> notes_;
};

// Splits a note's text into log lines as Lines() does.
QStringList NoteLines(const QString& text);

}  // namespace burnix

#include "LinkNotes.h"

#include <algorithm>

namespace burnix {
namespace {

// Leading blanks of a line: kept on its first piece and added to the continuation.
QString Indent(const QString& line) {
  qsizetype n = 0;
  while (n < line.size() && line[n] == QLatin1Char(' ')) ++n;
  return line.left(n);
}

void ChopBlanks(QString* text) {
  while (text->endsWith(QLatin1Char(' '))) text->chop(1);
}

void Wrap(const QString& line, QStringList* out) {
  const qsizetype width = LinkNotes::kLineWidth;
  const QString continuation = Indent(line) + QStringLiteral("  ");
  QString piece = line;
  while (piece.size() > width) {
    // The last blank that leaves the piece within the width, past its indent; a word
    // longer than the width ends at the next blank.
    const qsizetype indent = Indent(piece).size();
    qsizetype cut = piece.lastIndexOf(QLatin1Char(' '), width);
    if (cut <= indent) cut = piece.indexOf(QLatin1Char(' '), indent);
    if (cut < 0) break;
    QString head = piece.left(cut);
    ChopBlanks(&head);
    *out << head;
    qsizetype next = cut;
    while (next < piece.size() && piece[next] == QLatin1Char(' ')) ++next;
    piece = continuation + piece.mid(next);
  }
  *out << piece;
}

}  // namespace

void LinkNotes::Add(NoteSource source, const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  const bool kept = std::any_of(notes_.begin(), notes_.end(),
                                [&](const Note& note) { return note.text == trimmed; });
  if (!kept) notes_.push_back({source, trimmed});
}

void LinkNotes::AdapterAnswered() {
  std::erase_if(notes_, [](const Note& note) { return note.source == NoteSource::Adapter; });
}

QStringList LinkNotes::Lines() const {
  QStringList lines;
  for (const Note& note : notes_) lines << NoteLines(note.text);
  return lines;
}

QStringList NoteLines(const QString& text) {
  QString normal = text;
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), '\n');
  QStringList lines;
  for (QString line : normal.split(QLatin1Char('\n'))) {
    ChopBlanks(&line);
    if (!line.isEmpty()) Wrap(line, &lines);
  }
  return lines;
}

}  // namespace burnix

/*
 * Runs each journal operation against a local SQLite store, a shared PostgreSQL store, or first
 * one and then the other. Open builds the object, and the other methods rely on the local store it
 * sets. For a shared target they call Connect first, and a lost connection is dropped with
 * Disconnect so that the next Connect opens a new one. Begin remembers where each run's record
 * went, Finish uses that to choose where to complete it, and SendPending moves records that waited
 * locally to the server. Serial numbers and queries for a shared target don't fall back to the
 * local file.
 */
#include "Journal.h"

namespace burnix {
namespace {

// Returns false so that a bool method can report and leave in one statement; a null error pointer
// just drops the text.
bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// Records kept for a server are marked with its address without the connection's options,
// so a change of sslmode or timeout still sends them to the same database.
QString DestinationOf(const PostgresAddress& address) {
  PostgresAddress bare = address;
  bare.SslMode.clear();
  bare.SslRootCert.clear();
  bare.ConnectTimeout = 0;
  return PostgresUrl(bare);
}

}  // namespace

// Leaves both stores empty. Open fills local_ before it hands the object out, and the methods use
// local_ without checking it.
Journal::Journal(JournalTarget target, JournalOptions options)
    : target_(std::move(target)), options_(options) {}

Journal::~Journal() = default;

std::unique_ptr<Journal> Journal::Open(const JournalTarget& target, QString* error,
                                       const JournalOptions& options) {
  std::unique_ptr<Journal> journal(new Journal(target, options));
  // A server that refuses the connection refuses the run before anything is written.
  if (journal->IsShared()) {
    QString refused;
    // An empty text after a failed Connect means the server is merely unreachable, so opening goes
    // on offline; a non-empty one is a refusal.
    if (!journal->Connect(&refused) && !refused.isEmpty()) {
      Fail(error, refused);
      return nullptr;
    }
  }
  JournalStore::Opened local = JournalStore::OpenSqlite(target.LocalPath, options);
  if (!local.Store) {
    Fail(error, local.Error);
    return nullptr;
  }
  // Must come before SendPending, which reads the waiting records from local_.
  journal->local_ = std::move(local.Store);
  // Records that waited for the server go now; when that fails they wait on.
  if (journal->Online()) journal->SendPending(nullptr);
  return journal;
}

// Tells two failures apart for its callers: a refusal writes to error, while an unreachable server
// leaves error untouched and only sets offlineReason_. Callers therefore pass a fresh empty string
// and test whether it is still empty.
bool Journal::Connect(QString* error) {
  if (shared_) return true;
  JournalStore::Opened opened = JournalStore::OpenPostgres(target_.Shared, options_);
  if (opened.Store) {
    shared_ = std::move(opened.Store);
    offlineReason_.clear();
    return true;
  }
  offlineReason_ = opened.Error;
  if (!opened.Unreachable) Fail(error, opened.Error);
  return false;
}

// Destroys the store, so LastFailureWasConnection has to be read before this call.
void Journal::Disconnect(const QString& reason) {
  shared_.reset();
  offlineReason_ = reason;
}

std::optional<uint64_t> Journal::TakeSerial(const SerialRule& rule, const QString& runId,
                                            const QString& station, QString* error) {
  if (!IsShared()) return local_->TakeSerial(rule, runId, station, error);
  // Two passes cover a connection that died while idle: pass 0 fails on the old connection and
  // drops it, pass 1 connects anew. If pass 1 loses its connection too, the loop ends and the
  // error below is reported. A failure that isn't about the connection returns at once, as a new
  // connection wouldn't change it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    QString refused;
    if (!Connect(&refused)) {
      if (!refused.isEmpty()) {
        Fail(error, refused);
      } else {
        Fail(error, QStringLiteral("serial pool \"%1\" lives in the shared journal %2, which "
                                   "cannot be reached; the run does not start (%3)")
                        .arg(rule.Pool, Display(), offlineReason_));
      }
      return std::nullopt;
    }
    QString why;
    const std::optional<uint64_t> value = shared_->TakeSerial(rule, runId, station, &why);
    if (value) return value;
    if (!shared_->LastFailureWasConnection()) {
      Fail(error, why);
      return std::nullopt;
    }
    // The connection went away since the last run: one more try on a new one.
    Disconnect(why);
  }
  Fail(error, QStringLiteral("serial pool \"%1\" lives in the shared journal %2, which cannot be "
                             "reached; the run does not start (%3)")
                  .arg(rule.Pool, Display(), offlineReason_));
  return std::nullopt;
}

bool Journal::GiveBackSerial(const SerialRule& rule, uint64_t value, const QString& runId,
                             QString* error) {
  if (!IsShared()) return local_->GiveBackSerial(rule.Pool, value, runId, error);
  QString refused;
  if (!Connect(&refused)) {
    return Fail(error, refused.isEmpty() ? offlineReason_ : refused);
  }
  // Tried once only, unlike TakeSerial; a lost connection is dropped so that the next call starts
  // on a new one.
  if (shared_->GiveBackSerial(rule.Pool, value, runId, error)) return true;
  if (shared_->LastFailureWasConnection()) Disconnect(error ? *error : QString());
  return false;
}

std::optional<Journal::Placement> Journal::Begin(const RunRecord& record, QString* error) {
  if (!IsShared()) {
    if (!local_->InsertRunning(record, false, QString(), error)) return std::nullopt;
    placements_[record.RunId] = Placement::Local;
    return Placement::Local;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    QString refused;
    if (!Connect(&refused)) {
      if (!refused.isEmpty()) {
        Fail(error, refused);
        return std::nullopt;
      }
      // Unreachable, not refused: leave the loop for the local fallback below. A refusal returned
      // above instead, so it never turns into a waiting record.
      break;
    }
    QString why;
    if (shared_->InsertRunning(record, false, QString(), &why)) {
      placements_[record.RunId] = Placement::Shared;
      return Placement::Shared;
    }
    if (!shared_->LastFailureWasConnection()) {
      Fail(error, why);
      return std::nullopt;
    }
    Disconnect(why);
  }
  // The server cannot be reached: the record waits in the local file.
  if (!local_->InsertRunning(record, true, DestinationOf(target_.Shared), error))
    return std::nullopt;
  placements_[record.RunId] = Placement::LocalUnsent;
  return Placement::LocalUnsent;
}

Journal::Finished Journal::Finish(const RunRecord& record) {
  Finished done;
  const auto it = placements_.find(record.RunId);
  // A run that Begin did not place through this object is taken to be where the target's kind
  // says.
  const Placement where =
      it != placements_.end() ? it->second : (IsShared() ? Placement::Shared : Placement::Local);
  if (it != placements_.end()) placements_.erase(it);
  QString why;

  if (where == Placement::Local) {
    // The fourth argument is true where the serial number is settled in the same call, and false
    // below where the record only waits.
    done.Saved = local_->Complete({record}, false, QString(), true, &why);
    if (!done.Saved) {
      done.Message = QStringLiteral("the run's record could not be completed: %1").arg(why);
    }
    return done;
  }

  if (where == Placement::Shared) {
    for (int attempt = 0; attempt < 2 && !done.Saved; ++attempt) {
      QString refused;
      if (!Connect(&refused)) {
        // Keeps the reason for the message, since a refusal here must not lose the finished run:
        // it still goes to the local file.
        why = refused.isEmpty() ? offlineReason_ : refused;
        break;
      }
      done.Saved = shared_->Complete({record}, false, QString(), true, &why);
      if (done.Saved) return done;
      if (!shared_->LastFailureWasConnection()) break;
      Disconnect(why);
    }
  } else {
    why = offlineReason_;
  }

  // Kept in the local file until the server takes it; its serial number is settled on
  // the server when the record is sent.
  QString localWhy;
  if (!local_->Complete({record}, true, DestinationOf(target_.Shared), false, &localWhy)) {
    done.Message = QStringLiteral(
                       "the run's record could not be completed in %1 (%2) nor kept "
                       "locally (%3)")
                       .arg(Display(), why, localWhy);
    return done;
  }
  done.Saved = true;
  done.KeptLocally = true;
  done.Message = QStringLiteral(
                     "the run's record is kept in the local journal %1 and sent to %2 "
                     "when it can be reached (%3)")
                     .arg(target_.LocalPath, Display(), why);
  // The server may be back already.
  if (where == Placement::LocalUnsent && Connect(nullptr)) {
    if (const std::optional<int> sent = SendPending(nullptr); sent && *sent > 0) {
      done.KeptLocally = false;
      done.Message.clear();
    }
  }
  return done;
}

// Zero means nothing was waiting or the journal is local; nullopt means the sending failed.
std::optional<int> Journal::SendPending(QString* error) {
  if (!IsShared()) return 0;
  QString refused;
  if (!Connect(&refused)) {
    Fail(error, refused.isEmpty() ? offlineReason_ : refused);
    return std::nullopt;
  }
  const QString destination = DestinationOf(target_.Shared);
  const std::optional<std::vector<RunRecord>> records = local_->Unsent(destination, error);
  if (!records) return std::nullopt;
  if (records->empty()) return 0;
  QString why;
  // All waiting records go in one call, and none is marked as sent unless it succeeds, so a
  // failure leaves the whole batch waiting.
  if (!shared_->Complete(*records, false, QString(), true, &why)) {
    if (shared_->LastFailureWasConnection()) Disconnect(why);
    Fail(error, why);
    return std::nullopt;
  }
  QStringList ids;
  for (const RunRecord& r : *records) ids << r.RunId;
  // Should this fail, the records are sent again later; the server keeps each once.
  if (!local_->MarkSent(ids, error)) return std::nullopt;
  return static_cast<int>(ids.size());
}

int Journal::UnsentCount(QString* error) {
  // Passes no destination, unlike the lookup in SendPending.
  return local_->UnsentCount(error);
}

std::optional<std::vector<RunRecord>> Journal::Query(const JournalQuery& query, QString* error) {
  if (!IsShared()) return local_->Query(query, error);
  // Same two passes as TakeSerial. An unreachable server gives an error, not the local records,
  // which would be only part of the journal.
  for (int attempt = 0; attempt < 2; ++attempt) {
    QString refused;
    if (!Connect(&refused)) {
      Fail(error,
           refused.isEmpty()
               ? QStringLiteral("the shared journal cannot be reached: %1").arg(offlineReason_)
               : refused);
      return std::nullopt;
    }
    QString why;
    std::optional<std::vector<RunRecord>> records = shared_->Query(query, &why);
    if (records) return records;
    if (!shared_->LastFailureWasConnection()) {
      Fail(error, why);
      return std::nullopt;
    }
    Disconnect(why);
  }
  Fail(error, QStringLiteral("the shared journal cannot be reached: %1").arg(offlineReason_));
  return std::nullopt;
}

}  // namespace burnix

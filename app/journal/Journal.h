// The run journal: every operation run is recorded when it starts (status "running") and
// completed when it ends, each in one transaction, so a run killed on the way leaves an
// unfinished record and never a passed one.
//
// The journal is an SQLite file in the user's data folder by default. A line of stations
// points it at one shared PostgreSQL server instead; while that server cannot be reached,
// records wait in the local file, marked unsent, and are sent once (by run id, never
// twice) when it is back. Serial-number pools live in the same database as the records;
// a run that needs a number from a shared pool does not start while the server is away.
//
// Typical use by a front end, for one run:
//   auto journal = Journal::Open(target, &error);        // refuse the run on failure
//   RunRecord record = NewRunRecord(); ...fill in...
//   if (rule) value = journal->TakeSerial(*rule, record.RunId, record.Station, &error);
//   ...patch the image; record.Serial/SerialPool/SerialValue...
//   journal->Begin(record, &error);                      // refuse the run on failure
//   ...run...; record.Status/ExitCode/Steps/...
//   const Journal::Finished done = journal->Finish(record);  // log done.Message if any
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "JournalStore.h"
#include "JournalTarget.h"
#include "RunRecord.h"
#include "SerialRule.h"

namespace burnix {

class Journal {
 public:
  // Opens the journal: the local file (made with its folder when missing), and for a
  // shared target the server as well. A server that cannot be reached is not an error
  // (the journal works offline); one that refuses the connection (a wrong user, database
  // or password, TLS that the URL asks for and the server lacks), a locked, full or damaged
  // file, or a database of a newer schema is: the run does not start.
  static std::unique_ptr<Journal> Open(const JournalTarget& target, QString* error,
                                       const JournalOptions& options = {});
  ~Journal();

  const JournalTarget& Target() const { return target_; }
  // The file, or the URL without a password.
  QString Display() const { return target_.Display(); }
  bool IsShared() const { return target_.kind == JournalTarget::Kind::Shared; }
  // Whether the shared server is connected now (always false for a local journal).
  bool Online() const { return shared_ != nullptr; }
  // Why the shared server is not connected.
  QString OfflineReason() const { return offlineReason_; }

  // Takes the next number from the rule's pool for a run. With a shared journal the pool
  // is on the server, and the number is refused while the server cannot be reached.
  std::optional<uint64_t> TakeSerial(const SerialRule& rule, const QString& runId,
                                     const QString& station, QString* error);
  // Gives a taken number back before the run's record was written (the image could not
  // be patched, the run did not start). Once Begin wrote the record, Finish settles it.
  bool GiveBackSerial(const SerialRule& rule, uint64_t value, const QString& runId, QString* error);

  // Where a record went.
  enum class Placement { Local, Shared, LocalUnsent };
  // Writes the record as the run starts, status "running". False, with the reason, when
  // it could not be written anywhere: the run must not start.
  std::optional<Placement> Begin(const RunRecord& record, QString* error);

  struct Finished {
    bool Saved = false;        // the completed record is in a journal
    bool KeptLocally = false;  // ... in the local file, waiting for the server
    QString Message;           // what the log should say; empty when all went as usual
  };
  // Completes the record (its status, exit code, seconds, areas, steps, mismatches) and
  // settles its serial number: used up when the run passed, given back otherwise. When the
  // shared server fails at this point, the record is kept locally and sent later.
  Finished Finish(const RunRecord& record);

  // Sends the records kept locally for this server; the number sent, or nothing on error.
  // Open calls it when the server is reachable.
  std::optional<int> SendPending(QString* error);
  // Records kept locally for a server and not sent yet.
  int UnsentCount(QString* error);

  // Reads records: from the shared server when there is one (refused while it cannot be
  // reached), else from the local file.
  std::optional<std::vector<RunRecord>> Query(const JournalQuery& query, QString* error);

  // The stores, for tests and tools that look into the databases.
  JournalStore& LocalStore() { return *local_; }
  JournalStore* SharedStore() { return shared_.get(); }

 private:
  Journal(JournalTarget target, JournalOptions options);
  // Connects to the shared server when not connected; false when it cannot be reached.
  // A refusal sets `error`.
  bool Connect(QString* error);
  void Disconnect(const QString& reason);

  JournalTarget target_;
  JournalOptions options_;
  std::unique_ptr<JournalStore> local_;
  std::unique_ptr<JournalStore> shared_;
  QString offlineReason_;
  std::map<QString, Placement> placements_;
};

}  // namespace burnix

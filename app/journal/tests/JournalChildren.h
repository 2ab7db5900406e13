// The journal tests run their own program again as child processes: writers that are
// killed on the way, and stations that share one pool. main() hands the arguments after
// --journal-child to RunJournalChild.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "journal/RunRecord.h"
#include "journal/SerialRule.h"

namespace burnix::testing {

// The rule the children take numbers by: le4 at USR 0x0010, counting from 1.
SerialRule ChildSerialRule(const QString& pool);

// A record with areas and steps filled in, as a finished run would have it.
RunRecord FullRecord(RunStatus status);

// Modes (each prints one line per step on standard output):
//   begin-wait SETTING [POOL]   takes a number when a pool is named, begins a run, prints
//                               "begun RUN_ID [NUMBER]" and waits to be killed
//   loop SETTING                begins and passes runs for ever, printing "passed N"
//   pool-runs SETTING POOL RUNS FAIL_AT   RUNS runs, each taking a number and passing,
//                               except run FAIL_AT (-1: none), which fails; prints
//                               "run I NUMBER passed|failed"
int RunJournalChild(const QStringList& args);

// Starts this program as a child in a mode.
std::unique_ptr<QProcess> StartJournalChild(const QStringList& args);

}  // namespace burnix::testing

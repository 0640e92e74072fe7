// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QStringList>

#include <vector>

namespace zrnomat::bench {

// Seven photographs, one per folder, whose hard links make the catalogue's
// folder.
struct GameSet {
    QString label;
    QStringList photos;
};

// The quiz as a pupil meets it, in child processes of this program: the
// next question at a fast and a calm pace, peak memory at rest, start-up
// against a bare window, and the exit with decodes in flight. The first set
// is the tiny one every ratio is taken against.
enum class GameTables { All, StartupOnly, ExitOnly };
int RunGameBenchmarks(const QDir& dir, const std::vector<GameSet>& sets, int games,
                      GameTables tables = GameTables::All);

// The child side: true when the arguments asked for one of its modes, which
// then ran, `status` its exit status.
bool RunGameChild(int argc, char** argv, int& status);

}  // namespace zrnomat::bench

// SPDX-License-Identifier: GPL-3.0-or-later
// The HEIF worker's process protocol. libheif can abort the process on a
// few hundred damaged bytes and spend gigabytes on a small file, so the
// import sends each HEIF file to a process of its own (SetHeifWorker) and
// reads the photograph back; the worker's side is RunHeifWorker.
#pragma once

#include "tools/import/photoconvert.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zrnomat {

struct HeifWorkerProgram {
    QString program;
    QStringList arguments;
};

// As SetHeifWorker left it; no program: HEIF files are decoded in this process.
HeifWorkerProgram CurrentHeifWorker();

// A turn to run a worker, taken before a file is read whole, so that files
// waiting hold nothing.
class WorkerTurn {
public:
    WorkerTurn();
    WorkerTurn(const WorkerTurn&) = delete;
    WorkerTurn& operator=(const WorkerTurn&) = delete;
    ~WorkerTurn();
};

// Starts `program`, sends it the file and reads back what became of it.
ConvertedPhoto ConvertInWorker(const HeifWorkerProgram& program, QByteArray data);

}  // namespace zrnomat

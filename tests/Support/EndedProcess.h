#pragma once

#include <QtGlobal>

// The id of a process that has ended and been reaped: what a dead writer or job owner leaves in a
// file name.
qint64 endedProcessId();

// sign and verify over one file or many: the files are worked on by several
// threads (--jobs), reported in the order they were given, and the exit
// status is the first failing file's, so nothing depends on timing.
#pragma once

#include "tools/kpxsign/kpxsign_arguments.h"

int SignFiles(const KpxsignArguments& args, bool developmentKeys);
int VerifyFiles(const KpxsignArguments& args);

// kpxsign's usage text: the commands, their options and the exit statuses.
#pragma once

extern const char kUsageText[];

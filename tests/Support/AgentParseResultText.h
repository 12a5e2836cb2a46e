#pragma once

#include "Features/Agents/AgentParseResult.h"

#include <QString>

// One line that names everything a parse result holds, in its order, for tables of parser cases:
// "text:…", "error:…", "status:…" events, "tool[phase] name status in=… out=…", "change path",
// "session:…" and "final:…", joined with " | ". Tool ids and raw records are left out.
QString agentParseResultText(const AgentParseResult& result);

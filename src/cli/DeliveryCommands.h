#pragma once

#include <QJsonArray>
#include <QList>

#include "cli/Commands.h"
#include "export/BatchExport.h"

// The delivery commands (profiles, print-sheet) and the delivery options of
// export-photos (--profile, --background).
namespace cli {

QList<Command> DeliveryCommands();

// Reads --profile NAME (the profile's size, dpi, limits, colour and names) and then
// --background COLOUR into options; options given by themselves afterwards override
// the profile's. False, with the exit code, when one cannot be used.
bool ApplyDeliveryOptions(Context& c, photoexport::ExportOptions* options, int* code);

// The photos written on their own backdrop, for --json.
QJsonArray BackgroundKeptJson(const photoexport::BatchResult& r);

// True when the command line asks for a command that draws text (print-sheet), which
// needs a GUI application (on the offscreen platform when there is no display).
bool CommandPaints(int argc, char** argv);

}  // namespace cli

// What the Qt backend offers beyond the layer: the process entry and tests
// hand it the command line, and tear it down at the end.
#pragma once

namespace forms::qt {

// The arguments ParamStr answers from; they must outlive the application.
void SetArguments(int argc, char** argv);
// Destroys the forms, then the Qt application object.
void Shutdown();

} // namespace forms::qt

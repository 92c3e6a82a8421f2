#pragma once

class ApplicationServices;

// The program's composition root: the one place that knows every subsystem's
// singleton and wires them together, outside the framework so that no
// framework library links the layers above it.

// The application's services, forwarding to the singletons.
ApplicationServices& engineServices();

// The hooks the framework's layers ask of the layers above them (the core's
// and the network's), and the logger's platform side.
void installEngineHooks();

// Both of the above, handed to g_app and the hook tables. Main thread, once,
// after the platform started and before anything else runs.
void installEngineServices();

#pragma once
// Opens a new, independent image viewer window (no parent, deleted when closed) and shows it.

class QMainWindow;

QMainWindow *startVXImageViewer();

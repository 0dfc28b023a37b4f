// kavelio: the editor.
#include "editor/app/application.h"

int main(int argc, char** argv) { return kv::editor::runEditor(argc, argv); }

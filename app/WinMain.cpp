// The program's entry: one window, run until it is closed.
#include "forms/WinMain.h"
#include "Unit1/Unit1.h"

using namespace forms;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        try {
            Application->Initialize();
            Application->Title = "Morvane";
            Application->CreateForm(Form1);
            Application->Run();
        } catch (const Exception&) {
            throw;
        } catch (...) {
            // Anything foreign is shown as an Exception without a message.
            throw Exception("");
        }
    } catch (const Exception& e) {
        Application->ShowException(&e);
    }
    return 0;
}

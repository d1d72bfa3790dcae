#include "app/run_lexdrill_app.h"

int main(int argc, char *argv[])
{
    return runLexdrillApp(argc, argv);
}

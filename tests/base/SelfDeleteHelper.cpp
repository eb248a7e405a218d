// Helper program for the self-deletion test: leaves the batch that deletes its own file ("/removeDir":
// and its folder) and ends at once.
#include <cstring>

#include "Files.h"

int main(int argc, char** argv)
{
    DeleteMySelf(argc > 1 && std::strcmp(argv[1], "/removeDir") == 0);
    return 0;
}

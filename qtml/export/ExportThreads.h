// How many threads an export may keep busy: the machine's processors. With one, every
// encoder runs on the export thread itself. Tests set the count to show that the file
// does not depend on it.
#pragma once

class CExportThreads {
public:
    static int Count();
    // 0 goes back to the machine's count.
    static void SetCountForTests(int count);
};

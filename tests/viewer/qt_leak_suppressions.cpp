// The offscreen platform keeps its screen until exit; test discovery runs without the suite's
// LSAN_OPTIONS, so the suppression is built into the test programs as well.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

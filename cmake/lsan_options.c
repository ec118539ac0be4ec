/* LeakSanitizer's default options for a sanitized program: the project's suppressions of
   third-party leaks (cmake/lsan.supp); LSAN_OPTIONS in the environment can override it.
   Unused in a build without the sanitizers. */
const char *__lsan_default_options(void);
const char *__lsan_default_options(void) { return "suppressions=" ZQ_LSAN_SUPPRESSIONS; }

// For test programs that create a real web view: LeakSanitizer's report leaves out what
// fontconfig and JavaScriptCore keep for the process's life (caches, a heap of JSC's own)
// once a view has existed. Include in exactly one file of the program: it defines the
// function LeakSanitizer asks for its default suppressions.
#pragma once

extern "C" const char* __lsan_default_suppressions();  // NOLINT(bugprone-reserved-identifier)

extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.0.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}

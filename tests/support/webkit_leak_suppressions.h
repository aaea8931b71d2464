// For test programs that create a real web view: LeakSanitizer's report leaves out what
// fontconfig, JavaScriptCore (of each WebKitGTK API) and Mesa keep for the process's life
// (caches, a heap of JSC's own; Mesa 25's GLX screens and contexts, on Debian 13) once a
// view has existed, and the GTK action that WebKitGTK 2.52 keeps for each stock context
// menu item it makes. A suppression matches any frame of the allocation's stack, which
// unwinds through system libraries built without frame pointers only with
// fast_unwind_on_malloc=0 (the asan test preset sets it). Include in exactly one file of
// the program: it defines the function LeakSanitizer asks for its default suppressions.
#pragma once

extern "C" const char* __lsan_default_suppressions();  // NOLINT(bugprone-reserved-identifier)

extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.0.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libjavascriptcoregtk-6.0.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libgallium-\n"
           "leak:webkit_context_menu_item_new_from_stock_action\n";
}

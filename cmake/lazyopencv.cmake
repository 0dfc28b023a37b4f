# Writes the stubs through which the editor library calls OpenCV (src/editor/app/lazyopencv.cpp
# says why). Run at build time: cmake -DNM=nm -DOUT=stubs.cpp -DARCHIVES="a.a;b.a" -P lazyopencv.cmake
# Every OpenCV function the archives call but do not define gets a stub of the same name, local
# to the library: a jump through a table entry that first leads to the loader and then, once
# OpenCV is loaded, to the function itself.
set(undefined "")
set(defined "")
foreach(archive IN LISTS ARCHIVES)
    execute_process(COMMAND ${NM} -u ${archive} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nm failed on ${archive}: ${err}")
    endif()
    string(REGEX MATCHALL "[ \t]U[ \t]+[^ \t\r\n]+" refs "${out}")
    foreach(ref IN LISTS refs)
        string(REGEX REPLACE "^[ \t]U[ \t]+" "" name "${ref}")
        if(name MATCHES "^_Z(N|NK|TI|TV|TS)N?2cv")
            list(APPEND undefined ${name})
        endif()
    endforeach()
    execute_process(COMMAND ${NM} --defined-only ${archive} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    string(REGEX MATCHALL "[ \t][A-Za-z][ \t]+_Z[^ \t\r\n]*2cv[^ \t\r\n]*" defs "${out}")
    foreach(def IN LISTS defs)
        string(REGEX REPLACE "^[ \t][A-Za-z][ \t]+" "" name "${def}")
        list(APPEND defined ${name})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES undefined)
if(defined)
    list(REMOVE_ITEM undefined ${defined})
endif()
list(SORT undefined)

# Type information and virtual tables are data: a stub cannot stand in for them, and the loader
# would want OpenCV for them as the library loads.
foreach(name IN LISTS undefined)
    if(name MATCHES "^_ZT[ISV]")
        message(FATAL_ERROR "the editor library's code names OpenCV's type information (${name}); "
                            "use kv::imaging::parallelFor and isOpenCvError instead (imaging/parallel.h)")
    endif()
endforeach()

list(LENGTH undefined count)
set(libraries "")
foreach(library IN LISTS LIBRARIES)
    string(APPEND libraries "    \"${library}\",\n")
endforeach()
set(stubs "")
set(table "")
set(names "")
set(index 0)
foreach(name IN LISTS undefined)
    string(APPEND stubs
        "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n    .p2align 4\n${name}:\n"
        "    endbr64\n    jmp *kv_cv_table+${index}*8(%rip)\n"
        "kv_cv_first_${index}:\n    endbr64\n    movl $${index}, %r11d\n    jmp kv_cv_common\n")
    string(APPEND table "    .quad kv_cv_first_${index}\n")
    string(APPEND names "    \"${name}\",\n")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUT}.tmp "// Written by cmake/lazyopencv.cmake; do not edit.
#include <cstddef>

extern \"C\" {
__attribute__((visibility(\"hidden\"))) extern const char* const kv_cv_names[];
__attribute__((visibility(\"hidden\"))) extern const std::size_t kv_cv_count;
__attribute__((visibility(\"hidden\"))) extern const char* const kv_cv_libraries[];
const char* const kv_cv_libraries[] = {
${libraries}    nullptr};
const char* const kv_cv_names[] = {
${names}    nullptr};
const std::size_t kv_cv_count = ${count};
}

// The first call of any stub comes here with the stub's number in r11: the argument registers
// are kept across kv_cv_resolve, which loads OpenCV once and returns the function's address.
asm(R\"(
    .text
    .p2align 4
kv_cv_common:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r11
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl %r11d, %edi
    call kv_cv_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    jmp *%r11
${stubs}
    .data
    .p2align 3
    .globl kv_cv_table
    .hidden kv_cv_table
kv_cv_table:
${table}    .quad 0
    .text
)\");
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)

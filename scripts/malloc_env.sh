# Sourced by the build, fuzz and test scripts. The compilers and the test
# processes touch gigabytes of fresh heap; where the kernel hands out
# transparent huge pages on request (the "madvise" setting), glibc's malloc
# asks for them when told to: one page fault per 2 MB instead of per 4 KB,
# about a fifth of the compile time and of the tests' here. An older glibc
# ignores the setting; one already in the environment is kept.
export GLIBC_TUNABLES=${GLIBC_TUNABLES-glibc.malloc.hugetlb=1}

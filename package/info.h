// What the check of a package found: whether one is there and usable, and the start value of the
// stage it gives.
#pragma once

#define PACKAGE_PRESENT 0
#define PACKAGE_NONE 1     // nothing appended: the generic executable
#define PACKAGE_DAMAGED 2  // something appended, but cut short, altered or inconsistent
// With trusted keys, a package must be signed by one of them; its images are not served otherwise.
#define PACKAGE_UNSIGNED 3       // no signature
#define PACKAGE_UNTRUSTED_KEY 4  // signed by a key that is not trusted
#define PACKAGE_BAD_SIGNATURE 5  // signed in a trusted key's name, but the signature does not verify
struct PackageInfo {
    int state;
    int stageIsTarget;    // the package's start value of stageIsTarget; 1 without an intact package
    const char* problem;  // what is wrong with a damaged package, for diagnostics; "" otherwise
};

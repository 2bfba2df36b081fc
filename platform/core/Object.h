// CObject and run-time class information: the DECLARE_DYNAMIC / IMPLEMENT_DYNAMIC pair.
#pragma once

#include "platform/core/Types.h"

// One per class that declares itself dynamic; linked to its base class's record.
struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    CRuntimeClass* m_pBaseClass;

    // TRUE when this class is pBaseClass or derives from it (walks m_pBaseClass).
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

// Root of the platform's class hierarchy. Any thread may call its members.
class CObject {
public:
    virtual ~CObject() = default;

    // The most derived class that used DECLARE_DYNAMIC; CObject's own record otherwise.
    virtual CRuntimeClass* GetRuntimeClass() const;

    // TRUE when the object's run-time class is pClass or derives from it.
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    static CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static CRuntimeClass class##class_name;                                                        \
    CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    CRuntimeClass class_name::class##class_name = {#class_name, (int)sizeof(class_name),           \
                                                   RUNTIME_CLASS(base_class_name)};                \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                           \
        return RUNTIME_CLASS(class_name);                                                          \
    }

/*
 * Answers run-time type queries by following class records from derived to base until a null link.
 */
#include "platform/core/Object.h"

CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass) {
        // Records match by address, so equal class names alone do not count.
        if (p == pBaseClass)
            return TRUE;
    }
    return FALSE;
}

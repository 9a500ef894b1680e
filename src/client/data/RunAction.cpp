/*
 * Turns the outcome of an action into true or false; an abort ends quietly, other standard
 * exceptions are shown first.
 */
#include "RunAction.h"

#include "Funkp.h"
#include "vbFunc.h"

#include "db/DbError.h"

namespace norvika::data {

bool RunAction(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const db::AbortError&) {
        return false;
    } catch (const std::exception& e) {
        ShowErrorMsg(shared::MessageOf(e));
        return false;
    }
}

} // namespace norvika::data

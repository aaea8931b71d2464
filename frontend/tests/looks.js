// The class lists the pages must carry, written out here independently of the sources.
export const LOOKS = {
  fieldBox:
    'border-4 border-yellow-900 w-full h-auto block bg-transparent p-4 break-all rounded-2xl',
  actionBox:
    'border-4 border-yellow-900 w-full h-auto block bg-yellow-700 p-4 break-all rounded-2xl text-center font-black cursor-pointer',
  loading: 'text-yellow-700 font-medium p-3 bg-yellow-100 rounded-lg mb-4 break-words block',
  error: 'text-red-700 font-medium p-3 bg-red-100 rounded-lg mb-4 break-words block',
  success: 'text-green-700 font-medium p-3 bg-green-100 rounded-lg mb-4 break-words block',
};

// Compares class lists as sets, in any order.
export function classesOf(element) {
  return [...element.classList].sort();
}

export function classSet(list) {
  return list.split(' ').sort();
}
